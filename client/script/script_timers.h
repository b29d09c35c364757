#pragma once
// The timers of one script environment (script_environment.h): Script.setTimeout,
// Script.setInterval, Script.clearTimeout and Script.clearInterval, the table of live timers
// with its bound, and the pass over the due ones that the environment's thread (script_thread.h)
// runs after its events. Each callback runs under the environment's time limit.
//
// Bound. What the client keeps for an instance outside its heap has bounds of its own: at most
// kLimit timers live at once (a further setTimeout or setInterval is refused with undefined and
// keeps nothing; one Error line says so, and no other until the timers have fallen to half the
// bound; a timeout stops counting when its call begins, so its callback may set another), and a
// timer keeps a fixed size outside the heap whatever it was given: its extra arguments are kept
// in one script array, on the instance's heap.
//
// Threads: the natives run inside the environment (only the thread inside it adds timers); the
// pass on the environment's thread; Count from any thread. The mutex of this class is a leaf
// lock, never held while a callback runs. The engine handles are used and released only under
// the engine lock: the environment releases what is left (Release) before its instance goes.
#include <v8.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/report_latch.h"

class ScriptEnvironment;
class ScriptThread;

class ScriptTimers {
 public:
  using Clock = std::chrono::steady_clock;

  // Live timers (made and neither finished nor cleared) of one instance. Each keeps about
  // 210 bytes outside the heap (its record, its table entry and two engine handles): under
  // 1 MiB at the bound.
  static constexpr size_t kLimit = 4096;

  // The timers of `environment`, whose thread `thread` runs them (and is woken by a new one).
  ScriptTimers(ScriptEnvironment& environment, ScriptThread& thread);
  ScriptTimers(const ScriptTimers&) = delete;
  ScriptTimers& operator=(const ScriptTimers&) = delete;

  // Inside the environment: the four natives on the `Script` object (which exists already).
  void Install();
  // The environment's thread: calls the timers that are due, each under the time limit, and
  // `between` after each call (outside the engine lock). Returns when the next timer is due
  // (max() when none is). A timer made during the pass waits for the next, whatever its delay.
  Clock::time_point RunDue(const std::function<void()>& between);
  // Under the engine lock, inside the isolate: lets go of every timer and its handles.
  void Release();
  // Live timers (for tests and diagnostics).
  size_t Count();

 private:
  // One Script.setTimeout or Script.setInterval. The handles are used and released only under
  // the engine lock; delay_ms_ and start_ are guarded by mutex_.
  struct Timer {
    v8::Global<v8::Function> function_;
    // The extra arguments given after the delay, in order (empty when there are none).
    v8::Global<v8::Array> args_;
    // Set to 0 when a timeout has fired, which marks it finished.
    int32_t delay_ms_ = 0;
    bool repeat_ = false;
    // When the record was made, and for an interval when its last call returned.
    Clock::time_point start_;
  };

  static void SetTimeout(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetInterval(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Clear(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Add(const v8::FunctionCallbackInfo<v8::Value>& args, bool repeat);
  // True (and reported once) when the environment has kLimit live timers.
  bool RefuseAtLimit();
  // Under mutex_, after timers went: once they have fallen to half the bound, reaching it again
  // is reported again.
  void NoteFallBack();
  void ReleaseHandles(std::vector<std::shared_ptr<Timer>>& timers);

  ScriptEnvironment& environment_;
  ScriptThread& thread_;
  std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<Timer>> timers_;
  int32_t next_id_ = 0;
  // Guarded by mutex_: reports reaching the bound of live timers.
  ReportLatch limit_report_;
};
