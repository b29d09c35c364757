#pragma once
// One sandbox in which scripts run: its own engine instance (isolate), one context in it, the
// global `Script` object (print, info, and the timers of script_timers.h), the CoffeeScript
// compiler (hidden from the scripts) and the Sugar library, and its own thread (script_thread.h),
// on which its events (script_event_queue.h) and its timers run, one call at a time.
// The instance is made from the prepared image of the libraries when there is one that
// matches the engine and the library files (script_image.h): its context then holds Sugar
// already, and the compiler is loaded from its file when it is first asked for
// (CompileCoffeeScript, GetInfoText), into a context of its own in the same instance, which no
// script of the environment can reach; only texts pass between the two contexts. Otherwise both
// load from their files into the one context, the compiler hidden there.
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
// Post hands an event to the environment's thread instead: it waits in the event queue and runs
// there in its turn (the event enters the environment itself, under the time limit). A label's
// onclick is posted so too. The thread runs, in each pass, the events that waited when the pass
// began, then the timers that are due.
//
// The engine lock is two locks taken together, always in this order: the environment's own
// recursive timed mutex, then v8::Locker (which has no way to try). A thread that must not
// wait for a busy environment (the main thread's per-frame work) tries the first for a moment
// (HoldForFrame, TryRunInContext) and leaves the environment alone for the frame when it
// cannot have it. Every moment some thread is inside the environment counts on its busy clock
// (BusyTime), which the event queue's stall rule reads.
//
// Memory. Each instance has a heap limit of its own (kHeapLimitBytes; its array buffers may
// hold kArrayBufferLimitBytes besides, a larger buffer is refused with the engine's RangeError).
// An instance that reaches its heap limit does not end the process: its running script is
// terminated and the environment is dead from then on (IsDead): one Error line names its
// owner, its thread stops (no timer or event runs), RunWithTimeLimit runs nothing more, and
// Execute, ParseJSON and CompileCoffeeScript run no script. RunInContext still works, for the
// client's own work on its objects (writing a card's storage, letting go of handles).
// What the client keeps for an instance outside its heap has bounds of its own: its live timers
// (script_timers.h). The texts that its scripts give its widgets are cut to a bound of their own
// each and share one budget (widget_text_budget.h).
// The error lines of its scripts (uncaught exceptions, failed runs, calls stopped by the time
// limit) are bounded by rate (script_error_lines.h).
// Script.print writes to standard output under a bound by rate of its own (kPrintLineBurst,
// then kPrintLinesPerSecond; the count of lines not written goes to the log),
// each line escaped and cut as a log line's outside text is (kMaxPrintLineBytes).
//
// Threads: any thread may call any operation; the engine lock serialises them. Construction
// and destruction happen on one thread each while no other thread uses the environment.
// The destructor must not run inside the environment (it waits for the environment's thread,
// which may be waiting for the lock); StopTimers may (it then stops the thread without waiting,
// and the destructor waits).
//
// Engine handles kept outside the environment (widgets, timers, and whatever else keeps
// v8::Global handles of this instance, such as balloons) must be released under the engine
// lock before the isolate goes: widgets and timers are released by the destructor; other
// owners register a release hook (AddReleaseHook), which the destructor calls under the lock.
#include <v8.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/script/script_error_lines.h"
#include "client/script/script_event_queue.h"
#include "client/script/script_file.h"
#include "client/script/script_image.h"
#include "client/script/script_libraries.h"
#include "client/script/script_thread.h"
#include "client/script/script_timers.h"
#include "common/log_rate_bucket.h"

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
  static constexpr const char* kScriptFolder = script_libraries::kFolder;
  // The text that Execute reports for a run cut short by the time limit.
  static constexpr const char* kLimitExceededText = "Execution limit exceeded.";
  // The text that Execute reports once the environment has reached its heap limit.
  static constexpr const char* kHeapLimitText = "Script heap limit reached.";

  // Memory of one instance: the engine's heap (young and old generation together), and what its
  // array buffers may hold besides. Ten instances at both limits take about 1.5 GiB.
  static constexpr size_t kHeapLimitBytes = size_t{96} << 20;
  static constexpr size_t kArrayBufferLimitBytes = size_t{48} << 20;
  // Room given past the heap limit each time it is reached, so that the engine can finish its
  // collection and the terminated script can unwind.
  static constexpr size_t kHeapUnwindBytes = size_t{16} << 20;
  // Live timers of one instance (script_timers.h).
  static constexpr size_t kTimerLimit = ScriptTimers::kLimit;
  // The error lines of one instance (script_error_lines.h).
  static constexpr double kErrorLineBurst = ScriptErrorLines::kBurst;
  static constexpr double kErrorLinesPerSecond = ScriptErrorLines::kLinesPerSecond;
  // Script.print: a burst for a card that reports each of many texts at once, then a rate a
  // person can still read; at most 4 KiB a line, so that an instance writes at most about
  // 400 KiB a second.
  static constexpr double kPrintLineBurst = 1000;
  static constexpr double kPrintLinesPerSecond = 100;
  static constexpr size_t kMaxPrintLineBytes = 4096;
  // How long an entry for the frame waits for an environment that another thread is in.
  static constexpr std::chrono::milliseconds kFrameWait{2};

  // The environment's own part of the engine lock: held by a thread for as long as it is
  // inside the environment, re-entrant for that thread.
  using EngineMutex = std::recursive_timed_mutex;
  using EngineHold = std::unique_lock<EngineMutex>;

  // Builds the engine instance, the context, `Script`, the two libraries (from "resources/js";
  // a missing file leaves its library out), then starts the environment's thread. `owner` names the
  // environment in its log lines ("Card chat").
  explicit ScriptEnvironment(std::string owner = "A script environment");
  // Stops the timers, releases every engine handle under the lock, disposes the instance.
  ~ScriptEnvironment();
  ScriptEnvironment(const ScriptEnvironment&) = delete;
  ScriptEnvironment& operator=(const ScriptEnvironment&) = delete;

  // Ends the environment's thread: no timer fires and no event runs once this is called (a call
  // running at that moment finishes; the rest of its pass is skipped). A second call does
  // nothing.
  void StopTimers();
  // StopTimers for the end of the run: a call running at this moment on the environment's
  // thread (or any other time-limited call of this environment on another thread) is
  // terminated at once instead of being waited for. Not from inside the environment.
  void StopTimersNow();

  // Hands the event to the environment's thread (see above). False, and the event dropped,
  // when the environment is dead or stopped, or its queue refuses it (full or stalled).
  // `bytes`: what the event carries (its texts), for the queue's bound.
  bool Post(ScriptEventQueue::Event event, size_t bytes = 0);
  ScriptEventQueue& events() { return events_; }
  // Whether the calling thread is the environment's own.
  bool OnOwnThread() const { return thread_.IsCurrent(); }
  // The total time some thread has been inside the environment so far, the entry under way
  // included. Any thread.
  Clock::duration BusyTime() const;

  // Whether the environment reached its heap limit (see above). Any thread.
  bool IsDead() const { return dead_.load(); }

  // Whether the instance was made from the prepared image of the libraries (script_image.h),
  // rather than loading them from their files.
  bool FromImage() const { return image_ && image_->image() != nullptr; }

  // Takes the environment's part of the engine lock for the calling thread if it can be had
  // within `wait` (owns_lock() tells). While the hold lasts, the entries of this thread take
  // the lock without waiting, and no other thread can enter.
  EngineHold TryHold(std::chrono::milliseconds wait);
  // TryHold for the frame's work on the main thread: waits up to kFrameWait, and not at all
  // while the last such try found the environment busy in the same entry (a card that runs one
  // long call is skipped without a wait in every frame until it is free again; one that runs
  // short calls one after another is waited for). While it waits, the environment's own thread
  // lets it in between two of its calls (YieldToFrame). Nothing when dead.
  EngineHold HoldForFrame();
  // RunInContext under HoldForFrame: false (and the function not called) when the
  // environment is busy or dead.
  bool TryRunInContext(const ContextFunction& function);

  // Calls the function on this thread inside the environment. An empty function does nothing.
  // An exception of the function passes through after the clean-up.
  void RunInContext(const ContextFunction& function);

  // Calls the function on this thread inside the environment under the time limit. Returns
  // false when its JavaScript was terminated (the call is then logged as stopped) or the
  // environment is dead (the function is then not called, or its script was stopped by the
  // heap limit), true otherwise. An exception that the function's JavaScript throws and does
  // not catch is reported to the log and ends only this call. An empty function does nothing.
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

  // Sets the engine up for the process (once; the first environment does it by itself). For
  // programs that make engine instances of their own beside the environments.
  static void InitializeEngine();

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
  // The name its log lines give it ("Card chat").
  const std::string& owner() const { return owner_; }

  // Number of pending timers (for tests and diagnostics).
  size_t TimerCount() { return timers_.Count(); }

 private:
  // The entries' common parts: with the engine lock held, inside the isolate and context.
  void Enter(const ContextFunction& function);
  bool EnterWithTimeLimit(const ContextFunction& function);
  // At the end of the outermost entry of a thread, still under the lock: a heap limit reached
  // during the entry is reported once and its termination settled.
  void LeaveOutermost();
  static size_t OnNearHeapLimit(void* data, size_t current_limit, size_t initial_limit);

  // Tells the environment's thread to end (it runs nothing from then on) without waiting for it.
  void RequestTimerStop();
  void InstallScriptObject();
  // Inside the environment: the hidden compiler and the context it lives in, loading it into a
  // context of its own at the first call for an instance made from the image (again at the next
  // call when the load was cut short by a time limit). False without a compiler.
  bool FindCompiler(v8::Local<v8::Object>* compiler, v8::Local<v8::Context>* home);
  void LoadCompilerContext();
  // The libraries from their files, or (for an instance made from the prepared image, which
  // holds them) what they work out from the machine.
  void LoadLibraries();
  void RefreshLibraries();
  script_libraries::SourceRunner RunLibrary();
  // One pass of the environment's thread: the events that wait, then the due timers.
  ScriptThread::Clock::time_point RunPass();
  // The events that waited when the pass began, in order.
  void RunEvents();
  // The environment's thread, between two calls (outside the lock): while a frame tries to have
  // the environment, waits up to kFrameWait for it to get in, so that a card that takes short
  // calls one after another is still drawn.
  void YieldToFrame();

  static void Print(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Info(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void OnMessage(v8::Local<v8::Message> message, v8::Local<v8::Value> data);

  v8::Global<v8::Context> context_;
  v8::Global<v8::Object> global_;
  // The compiler's context (instances made from the image), once it was loaded; whether its
  // load is over (under the engine lock).
  v8::Global<v8::Context> compiler_context_;
  bool compiler_loaded_ = false;
  v8::Isolate* isolate_ = nullptr;
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  // What the instance was made from: the prepared image (the engine reads it for as long as the
  // instance lives), or none when its libraries came from their files. Let go of after the
  // instance.
  std::unique_ptr<ScriptImage::Hold> image_;
  std::string owner_;
  // Bounds the error lines of this instance's scripts.
  ScriptErrorLines error_lines_;
  // Bounds the lines of Script.print.
  LogRateBucket print_lines_;
  EngineMutex engine_mutex_;
  // Depth of the entries of the thread that holds the engine lock (touched under the lock).
  int entry_depth_ = 0;
  // The heap limit was reached (set by the engine's callback); it was reported.
  std::atomic<bool> dead_{false};
  bool death_reported_ = false;  // under the engine lock
  // The last HoldForFrame found the environment busy (main thread), in the entry of this count.
  std::atomic<bool> seen_busy_{false};
  uint64_t busy_entry_seen_ = 0;  // main thread
  // Outermost entries begun so far (under the engine lock; read by any thread).
  std::atomic<uint64_t> entries_{0};
  // Frames trying to have the environment right now.
  std::atomic<int> frame_waiters_{0};

  // The busy clock: the time spent inside the environment by entries that have ended, and when
  // the entry under way began (none when nobody is inside).
  mutable std::mutex busy_mutex_;  // leaf lock
  Clock::duration busy_total_{};
  std::optional<Clock::time_point> busy_since_;

  // Depth of time-limited calls of the thread that holds the engine lock, and the watchdog
  // ticket of the outermost one. Touched only under the engine lock.
  int limit_depth_ = 0;
  uint64_t limit_ticket_ = 0;

  std::recursive_mutex hooks_mutex_;
  std::map<int, std::function<void()>> release_hooks_;
  int next_hook_id_ = 0;

  ScriptEventQueue events_;
  // Its timers, which thread_ runs after the events of each pass.
  ScriptTimers timers_;
  // Last: started at the end of construction, and joined before the rest goes.
  ScriptThread thread_;
};
