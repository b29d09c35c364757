#pragma once
// The time that the command pump may spend on received commands in one frame, on a steady
// clock: started when the frame's pump begins, asked after each command. A command that has
// begun always runs to its end; the budget only decides whether the next one waits for the
// next frame. The clock can be replaced, so that a test drives the pump with a clock of its own.
//
// Threads: one thread at a time (the main thread's pump).
#include <chrono>
#include <functional>

class PumpBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // A quarter of a frame at 60 frames a second: the world's update and drawing keep the rest.
  static constexpr std::chrono::milliseconds kDefaultBudget{4};

  PumpBudget() : PumpBudget(kDefaultBudget) {}
  // `now` empty: the steady clock.
  explicit PumpBudget(Clock::duration budget, Now now = {});

  // The frame's handling begins.
  void Start();
  // Whether the time since Start has reached the budget.
  bool Spent() const;

 private:
  Clock::time_point Read() const;

  Clock::duration budget_;
  Now now_;
  Clock::time_point start_{};
};
