#pragma once
// The changes of the own account's fields (name, model name, trip: command 19) that one card
// asked for and that have not gone out yet. Each one goes out through the card's send bounds
// (its SendLimiter, shared with its JSON texts), one message and its bytes. While a change of a
// field waits for them, a further change of the same field replaces it: a card that changes a
// field in a loop sends no more than its send rate, and the last value it set always goes out.
// What waits goes out at the card's next change or at the next Flush (once a frame); a change
// that finds no connection is dropped (the account keeps the value, and the next login sends
// the account whole).
//
// Threads: any (the card's script threads and the main thread's frame); one lock, held while
// the sender runs.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/script/send_limiter.h"
#include "network/player_field.h"

class AccountChanges {
 public:
  // Hands one change to the connection (which drops it when there is none).
  using Sender = std::function<void(PlayerField field, const std::string& value)>;

  // The bytes a change takes of the send bounds: its command's body (the code and the text).
  static std::size_t CostOf(const std::string& value) { return 8 + value.size(); }

  // Records the field's new value (replacing the one that waits), then sends what may go.
  void Change(PlayerField field, std::string value, SendLimiter& limiter, const Sender& send);
  // Sends what waits, in the order the fields were first changed, while the limiter lets it.
  void Flush(SendLimiter& limiter, const Sender& send);

  std::size_t Waiting() const;
  // How many changes were replaced by a later one of their field before they went out.
  std::size_t Merged() const;

 private:
  void FlushLocked(SendLimiter& limiter, const Sender& send);

  mutable std::mutex mutex_;
  std::vector<std::pair<PlayerField, std::string>> waiting_;  // one per field
  std::size_t merged_ = 0;
};
