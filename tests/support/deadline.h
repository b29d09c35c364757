#pragma once
// A point in time that a wait must not pass, and what is left of it.
#include <chrono>

#include "tests/support/time_scale.h"

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // `within` is the bound in the plain build, scaled for this one.
  explicit Deadline(std::chrono::milliseconds within) : end_(Clock::now() + Scaled(within)) {}
  explicit Deadline(Clock::time_point end) : end_(end) {}

  Clock::time_point end() const { return end_; }
  bool Passed() const { return Clock::now() >= end_; }
  // The time left, none once it passed.
  std::chrono::milliseconds Left() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
    return left.count() < 0 ? std::chrono::milliseconds(0) : left;
  }
  // The time left as a poll() timeout, at most `slice` when one is given.
  int PollMs(std::chrono::milliseconds slice = std::chrono::milliseconds::max()) const {
    const auto left = Left();
    return static_cast<int>((left < slice ? left : slice).count());
  }

 private:
  Clock::time_point end_;
};
