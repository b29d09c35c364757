#pragma once
// When a bound that was passed is written to the log: the first time it is passed, and then not
// again until it is rearmed. What rearms it is the owner's choice:
//   - Rearm::kFallBack (the default): the owner said that what it bounds fell back (FallBack,
//     e.g. the texts kept fell to half their budget), and, when a minimum interval is given,
//     that long has passed since the last report. A latch whose owner never calls FallBack
//     reports once in its life.
//   - Rearm::kInterval: the minimum interval has passed since the last report; FallBack is not
//     needed (a count of refusals written at most once a second).
// The clock is the caller's (a test hands in its own times); a latch without an interval never
// looks at it.
//
// Threads: one at a time (the owner's lock).
#include <chrono>

class ReportLatch {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Rearm { kFallBack, kInterval };

  ReportLatch() = default;
  explicit ReportLatch(Clock::duration min_interval, Rearm rearm = Rearm::kFallBack)
      : min_interval_(min_interval), rearm_(rearm) {}

  // The bound is passed: true when this passing is to be reported (the latch then holds).
  bool Pass(Clock::time_point now = Clock::now());
  // What the bound bounds fell back within it: the next passing may be reported (once the
  // minimum interval since the last report has passed).
  void FallBack() { fell_back_ = true; }
  Clock::duration min_interval() const { return min_interval_; }

 private:
  Clock::duration min_interval_ = Clock::duration::zero();
  Rearm rearm_ = Rearm::kFallBack;
  bool reported_ = false;
  bool fell_back_ = false;
  Clock::time_point reported_at_{};
};
