#pragma once
// The one watchdog of the process that stops script calls that run too long. A caller arms it
// for one call of one engine instance once the call holds the instance's lock; when the call
// is still armed at its deadline, the watchdog asks the instance to terminate its JavaScript.
// Disarming and the termination request are serialised by one mutex, so a request never
// reaches a call that was disarmed first: a call that returns in time is never hit, and one
// that overran learns so from Disarm and cancels the request itself before it lets go of the
// lock (ScriptEnvironment::RunWithTimeLimit does this), so the next call starts clean.
//
// Threads: Arm and Disarm from any thread; the watchdog's own thread, started at the first
// Arm, sleeps on a condition variable until the earliest deadline (an idle watchdog does not
// wake up at all). The clock is the steady clock.
#include <v8.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

class ScriptWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // The process's watchdog; it lives until the process ends.
  static ScriptWatchdog& Instance();

  // Watches a call of `isolate` from now for `limit`. Returns the call's ticket.
  uint64_t Arm(v8::Isolate* isolate, Clock::duration limit);
  // Stops watching a call. Returns whether its termination was requested (the caller then owes
  // the isolate a CancelTerminateExecution once the call's JavaScript has unwound); `cut` tells
  // whether that came from TerminateNow rather than the deadline.
  bool Disarm(uint64_t ticket, bool* cut = nullptr);
  // Terminates the calls of `isolate` armed right now, as if their deadlines had come (the end
  // of the run does not wait for a card's long call). Calls armed later are not hit.
  void TerminateNow(v8::Isolate* isolate);

  // Number of calls armed right now (for tests and diagnostics).
  size_t ArmedCount();

 private:
  struct Watch {
    v8::Isolate* isolate;
    Clock::time_point deadline;
    bool terminated;
    bool cut;
  };

  ScriptWatchdog() = default;
  void ThreadMain();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint64_t, Watch> watches_;
  uint64_t next_ticket_ = 1;
  bool started_ = false;
};
