#pragma once
// The frame clock that the player manager shares with every character: the kit's millisecond
// count at the previous and at the current frame. Main thread only.
#include <algorithm>
#include <cstdint>

#include "platform/window.h"

class Timer {
 public:
  // The longest frame that a character's step takes as it is: a longer one (a stalled window,
  // a debugger stop) is taken as this long. In 40 ms the own figure runs at most 0.64 × s even
  // at double speed, within the 0.8 × s that its wall test looks ahead, and falls at most
  // 0.8 × s (half its height, the reach of its landing test) at the speed of a fall from about
  // 8 units; below 25 frames a second the world runs slower instead.
  static constexpr int kMaxStepMs = 40;

  // previous 0, current the kit's count now.
  Timer() : current_ms_(platform::GetNowMilliseconds()) {}
  // For a clock of one's own (tests): previous 0, current as given.
  explicit Timer(std::int64_t now_ms) : current_ms_(now_ms) {}

  // The next frame: previous takes current, current the kit's count (or the one given).
  void Tick() { Tick(platform::GetNowMilliseconds()); }
  void Tick(std::int64_t now_ms) {
    previous_ms_ = current_ms_;
    current_ms_ = now_ms;
  }

  std::int64_t GetPreviousMs() const { return previous_ms_; }
  std::int64_t GetCurrentMs() const { return current_ms_; }
  // Milliseconds between the two frames as counted.
  std::int64_t GetElapsedMs() const { return current_ms_ - previous_ms_; }
  // The milliseconds that the characters step by: the elapsed time within 0 ... kMaxStepMs.
  int GetStepMs() const {
    return static_cast<int>(std::clamp<std::int64_t>(GetElapsedMs(), 0, kMaxStepMs));
  }

 private:
  std::int64_t previous_ms_ = 0;
  std::int64_t current_ms_ = 0;
};
