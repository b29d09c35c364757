#pragma once
// The one thread of a script environment on which all of its script code runs after loading:
// the calls handed to it (a card's events, see script_event_queue.h) and its timers. The thread
// runs passes: each pass is given by its owner and returns when the next pass is due by the
// clock (max() when only a Wake may bring one). A Wake makes the next pass come at once; a
// pass in progress when Wake is called is followed by another.
//
// Threads: Start, Join from the thread that owns the environment (never from the thread
// itself); Wake, RequestStop, StopRequested and IsCurrent from any thread, the pass itself
// included. The mutex of this class is a leaf lock, never held while a pass runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ScriptThread {
 public:
  using Clock = std::chrono::steady_clock;
  using Pass = std::function<Clock::time_point()>;

  ScriptThread() = default;
  // Joins the thread (a stop is requested first).
  ~ScriptThread();
  ScriptThread(const ScriptThread&) = delete;
  ScriptThread& operator=(const ScriptThread&) = delete;

  // Starts the thread; it runs passes until a stop is requested. Once.
  void Start(Pass pass);
  // The next pass comes at once.
  void Wake();
  // No pass begins after this call; one running now finishes. Does not wait.
  void RequestStop();
  bool StopRequested() const { return stop_.load(); }
  // Waits for the thread to end (after RequestStop). Nothing when called on the thread itself
  // or when it was never started or joined already.
  void Join();
  // Whether the calling thread is this one.
  bool IsCurrent() const;

 private:
  void Main(Pass pass);

  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;  // guarded by mutex_
  std::thread thread_;
  // Set by the thread itself before its first pass.
  std::atomic<std::thread::id> id_{};
};
