#pragma once
// A user who floods the other clients of a real server with chat texts, as the chat card sends
// them ({"type":"chat","text":...}): a test client that logs in and then sends numbered texts
// of a given size, each beginning with its marker "f<n>f ". It stays no more than `ahead` texts
// in front of what the receiving client has handled (the receiver's progress, which the flood
// asks after every command it reads), so that the receiver's own queue stays full while the
// server's queue to it stays far below the bound at which the server gives it up. It reads all
// that the server sends it (its own texts come back) and notes, for every position of another
// player that arrives, how far the receiver had got by then.
//
// One thread at a time; Run blocks until the receiver has handled every text (or the caller
// ends the flood).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/server/client_keys.h"
#include "tests/support/server/test_client.h"

class ChatFlood {
 public:
  struct Options {
    int texts = 1024;
    std::size_t text_bytes = 256 * 1024;
    int ahead = 96;
    // The longest the receiver may go without handling another text.
    std::chrono::milliseconds patience = std::chrono::seconds(60);
  };
  // How many texts the receiver has handled so far (0 ... texts).
  using Progress = std::function<int()>;

  // Logs in as `name` with the model `model_name`; the test fails when the server refuses.
  ChatFlood(uint16_t port, const ClientKey& key, const std::string& name, const std::string& model_name,
            Options options);

  uint32_t user_id() const { return user_id_; }
  // The marker at the start of text `n` (from 0).
  static std::string Marker(int n);

  // Waits for the first position of another player: the receiver is in the world and sends.
  bool WaitForPosition(std::chrono::milliseconds timeout);
  // Sends every text, paced by `progress`. `go_on` (may be empty) is asked with the progress
  // after every round of sending and reading, and ends the flood early by answering false.
  // False, with the reason, when the server closed the connection or the receiver stopped
  // handling texts for longer than the patience.
  bool Run(const Progress& progress, const std::function<bool(int)>& go_on, std::string* why);

  // The receiver's progress at each position of another player that arrived during Run.
  const std::vector<int>& progress_at_positions() const { return progress_at_positions_; }

 private:
  // True for a position of another player.
  bool IsOthersPosition(const Received& received) const;

  Options options_;
  TestClient client_;
  uint32_t user_id_ = 0;
  std::string filler_;
  std::vector<int> progress_at_positions_;
};
