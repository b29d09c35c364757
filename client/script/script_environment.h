#pragma once
// One sandbox in which scripts run: its own engine instance (isolate), one context in it, the
// global `Script` object (print, info, timers), the CoffeeScript compiler (hidden from the
// scripts) and the Sugar library, and a timer thread that fires the script timers.
//
// Entering the instance. Every entry takes the instance's engine lock (v8::Locker; re-entrant
// for the thread that holds it already), enters the isolate, opens a handle scope and enters
// the context. There are two entries, and every other operation is built on them:
//   RunInContext      runs a function on the calling thread, without a time limit. For the
//                     client's own work on engine objects (the per-frame widget passes,
//                     installing the card API, reading results).
//   RunWithTimeLimit  runs a function on the calling thread under the time limit of 5 seconds:
//                     JavaScript still running 5 seconds after the call got the lock is
//                     terminated, and only that call is hit. Every call of script code goes
//                     through it: event handlers, function keys, timers, onClose, a card's
//                     main.js and console lines (wrap Execute in it), a label's onclick.
//                     Any thread may use it, also one that is inside the environment already
//                     (nested calls run under the deadline of the outermost one).
// Execute, LoadFile, CompileCoffeeScript, ParseJSON and GetInfoText enter through RunInContext
// and so may be used inside a RunWithTimeLimit call to get its limit.
//
// Threads: any thread may call any operation; the engine lock serialises them. Construction
// and destruction happen on one thread each while no other thread uses the environment.
// The destructor must not run inside the environment (it waits for the timer thread, which
// may be waiting for the lock); StopTimers may (it then stops the timers without waiting, and
// the destructor waits).
//
// Engine handles kept outside the environment (widgets, timers, and whatever else keeps
// v8::Global handles of this instance, such as balloons) must be released under the engine
// lock before the isolate goes: widgets and timers are released by the destructor; other
// owners register a release hook (AddReleaseHook), which the destructor calls under the lock.
#include <v8.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The whole of a script file (a regular file only); false when it cannot be read, "not found"
// included.
bool ReadScriptFile(const std::filesystem::path& path, std::string* text);

class ScriptEnvironment {
 public:
  using Clock = std::chrono::steady_clock;

  // Receives the result of a script, or undefined and a non-empty error text (in the system
  // code page). Runs inside the environment; the value is valid only during the call.
  using ResultCallback = std::function<void(v8::Local<v8::Value>, const std::string&)>;
  // A function run inside the environment, given the context.
  using ContextFunction = std::function<void(v8::Local<v8::Context>)>;

  // The limit of every time-limited call. A constant, not a setting.
  static constexpr std::chrono::milliseconds kTimeLimit{5000};
  // Where LoadFile looks, relative to the working directory.
  static constexpr const char* kScriptFolder = "resources/js";
  static constexpr const char* kCoffeeScriptFile = "coffee-script.js";
  static constexpr const char* kSugarFile = "sugar-1.2.5.min.js";
  // The text that Execute reports for a run cut short by the time limit.
  static constexpr const char* kLimitExceededText = "Execution limit exceeded.";

  // One Script.setTimeout or Script.setInterval. The handles are used and released only under
  // the engine lock; delay_ms_ and start_ are guarded by timers_mutex_.
  struct TimerEvent {
    v8::Global<v8::Function> function_;
    std::vector<v8::Global<v8::Value>> args_;
    // Set to 0 when a timeout has fired, which marks it finished.
    int32_t delay_ms_ = 0;
    bool repeat_ = false;
    // When the record was made, and for an interval when its last call returned.
    Clock::time_point start_;
  };

  // Builds the engine instance, the context, `Script`, the two libraries (from "resources/js";
  // a missing file leaves its library out), then starts the timer thread.
  ScriptEnvironment();
  // Stops the timers, releases every engine handle under the lock, disposes the instance.
  ~ScriptEnvironment();
  ScriptEnvironment(const ScriptEnvironment&) = delete;
  ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

  // Ends the timer thread: no timer fires once this is called (a callback running at that
  // moment finishes; the rest of its pass is skipped). A second call does nothing.
  void StopTimers();

  // Calls the function on this thread inside the environment. An empty function does nothing.
  // An exception of the function passes through after the clean-up.
  void RunInContext(const ContextFunction& function);

  // Calls the function on this thread inside the environment under the time limit. Returns
  // false when its JavaScript was terminated (the call is then logged as stopped), true
  // otherwise. An exception that the function's JavaScript throws and does not catch is
  // reported to the log and ends only this call. An empty function does nothing.
  bool RunWithTimeLimit(const ContextFunction& function);

  // Compiles and runs a source text (UTF-8) in the context with the name as its origin. A
  // compile or run error (kLimitExceededText when terminated) is logged and handed to the
  // callback; on success the callback gets the result and an empty text. No time limit of its
  // own.
  void Execute(const std::string& source, const std::string& name, const ResultCallback& callback);

  // Runs "resources/js/<name>" through Execute. A missing file is reported to the callback only,
  // as "Error: <path> No such file.".
  void LoadFile(const std::string& name, const ResultCallback& callback);

  // The JavaScript that the CoffeeScript compiler makes of the source (bare, with `file_name`
  // as the compile's file name), or the source unchanged when there is no compiler or it
  // refuses the source.
  std::string CompileCoffeeScript(const std::string& source,
                                  const std::string& file_name = "console.coffee");

  // Parses the text with the context's JSON.parse and hands the value (undefined when the text
  // is refused) to the callback with an empty text. Without a JSON object the callback is not
  // called.
  void ParseJSON(const std::string& text, const ResultCallback& callback);

  // What Script.info returns: the engine's version, the compiler's version when there is one,
  // and the Sugar line.
  std::string GetInfoText();

  // The engine's own version text (v8::V8::GetVersion()).
  static std::string EngineVersion();

  // The value's string form as UTF-8, inside the environment. When the conversion throws (a
  // Symbol, an object without a prototype, a toString that throws) or is terminated, returns
  // false and `text` gets the error's text (never dereferences a failed conversion).
  static bool ValueToText(v8::Local<v8::Context> context, v8::Local<v8::Value> value,
                          std::string* text);

  // Registers a function that releases engine handles of this instance kept elsewhere. The
  // destructor calls it under the engine lock, before the isolate goes. The owner removes it
  // when it lets go of its handles itself (also from inside its own hook).
  int AddReleaseHook(std::function<void()> release);
  void RemoveReleaseHook(int id);

  v8::Isolate* isolate() const { return isolate_; }

  // Number of pending timers (for tests and diagnostics).
  size_t TimerCount();

 private:
  void InstallScriptObject();
  void LoadLibraries();
  void TimerThreadMain();
  // One pass over the due timers. Returns when the next timer is due (max() when none is).
  Clock::time_point ProcessTimers();
  void ReleaseTimerHandles(std::vector<std::shared_ptr<TimerEvent>>& records);

  static void Print(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Info(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetTimeout(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetInterval(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ClearTimer(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddTimer(const v8::FunctionCallbackInfo<v8::Value>& args, bool repeat);
  static void OnMessage(v8::Local<v8::Message> message, v8::Local<v8::Value> data);

  v8::Global<v8::Context> context_;
  v8::Global<v8::Object> global_;
  v8::Isolate* isolate_ = nullptr;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;

  std::map<int32_t, std::shared_ptr<TimerEvent>> timers_;
  std::thread timer_thread_;
  int32_t next_timer_id_ = 0;
  std::mutex timers_mutex_;
  std::condition_variable timers_wake_;
  // Guarded by timers_mutex_: a stop was requested; a timer was added since the pass began.
  bool stop_requested_ = false;
  bool timers_changed_ = false;

  // Depth of time-limited calls of the thread that holds the engine lock, and the watchdog
  // ticket of the outermost one. Touched only under the engine lock.
  int limit_depth_ = 0;
  uint64_t limit_ticket_ = 0;

  std::recursive_mutex hooks_mutex_;
  std::map<int, std::function<void()>> release_hooks_;
  int next_hook_id_ = 0;
};
