#pragma once
// How much one card may send: its Network._sendJSONAll texts and its account changes
// (account_changes.h) together. Every text goes out as one frame of the session, whose write
// queue drains only as fast as the connection; a card that sends in a loop or from a fast timer would otherwise fill the queue (the session closes past 64 MiB of
// unsent bytes) and the fan-out at every receiver. Two token buckets bound it: messages and
// bytes, each refilled at a steady rate up to a burst; a text takes from both or from neither. A text over kMaxMessageBytes is refused
// outright: it is the server's own bound on a relayed text (network::kMaxJsonTextBytes), within
// which the relayed frame fits what every receiver reads. A text that the connection's write
// queue has no room for (CommandManager::kMaxJsonBacklogBytes) is refused as well. A refused
// text is dropped; the refusals are logged at most once per kReportInterval for each kind, with
// the number dropped since.
//
// Threads: any (the card's script threads one at a time, but guarded anyway); the clock is the
// steady clock unless a test hands one in.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>

#include "common/report_latch.h"
#include "common/token_bucket.h"
#include "network/relay_bounds.h"

class SendLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMaxMessageBytes = network::kMaxJsonTextBytes;
  // Sustained rates and bursts.
  static constexpr double kMessagesPerSecond = 50.0;
  static constexpr double kMessageBurst = 100.0;
  static constexpr double kBytesPerSecond = 1024.0 * 1024.0;
  static constexpr double kByteBurst = 2.0 * 1024.0 * 1024.0;
  static constexpr std::chrono::seconds kReportInterval{10};

  enum class Verdict { kSend, kTooLarge, kTooFast, kBacklog };

  SendLimiter();
  explicit SendLimiter(std::function<Clock::time_point()> now);

  // Takes the tokens of one text of `bytes` bytes when it may go out.
  Verdict Admit(std::size_t bytes);

  // Takes the tokens of something of `bytes` bytes that waits for them rather than being
  // dropped (an account change): true when they were there; no refusal is counted.
  bool TryTake(std::size_t bytes);

  // Counts a text that was admitted here but found the write queue full.
  void CountBacklog();

  // Whether the refusals of this kind are to be logged now: at the first one, then at most once
  // per kReportInterval. `dropped` gets how many were refused since the last report.
  bool TakeReport(Verdict verdict, std::size_t* dropped);

 private:
  SendLimiter(std::function<Clock::time_point()> now, Clock::time_point start);
  // Takes one message and `bytes` bytes when both are there; mutex_ held.
  bool TakeBoth(std::size_t bytes);

  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  TokenBucket messages_;
  TokenBucket bytes_;
  struct Refusals {
    std::size_t dropped = 0;
    ReportLatch report{kReportInterval, ReportLatch::Rearm::kInterval};
  };
  Refusals too_large_;
  Refusals too_fast_;
  Refusals backlog_;
};
