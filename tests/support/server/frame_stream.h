#pragma once
// The receiving end of a test's peer on one TCP connection (the test client, the fake server):
// the bytes recv() gave are kept until a frame's terminator has come, then the frame is split
// off and decoded.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "network/encrypter.h"

struct Received {
  int header = 0;
  std::string body;
  bool encrypted = false;
  // With the encryption layer: the bytes that followed its marker as they came, unstuffed.
  std::string ciphertext;
};

class FrameStream {
 public:
  using Clock = std::chrono::steady_clock;
  using Idle = std::function<void()>;

  // Reads once from the socket, waiting until the deadline; with `idle` the wait is cut into
  // slices and idle() runs between them. False when nothing came in time or the peer closed
  // (closed() then).
  bool Fill(int fd, Clock::time_point deadline, const Idle& idle = {});
  // The next whole frame, decoded with the encrypter (whose key applies once it has one);
  // nothing when none came in time.
  std::optional<Received> Next(int fd, network::Encrypter& encrypter, Clock::time_point deadline,
                               const Idle& idle = {});
  // Reads and drops whatever comes until the peer closes; true when it closed in time.
  bool WaitClosed(int fd, Clock::time_point deadline, const Idle& idle = {});

  bool closed() const { return closed_; }
  // The connection is gone on this side.
  void SetClosed() { closed_ = true; }

 private:
  std::string pending_;  // received bytes not yet split into frames
  bool closed_ = false;
};
