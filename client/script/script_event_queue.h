#pragma once
// The events that wait for one script environment's thread (script_thread.h): received JSON,
// logins and logouts, function keys, chat and console lines, widget callbacks. The thread takes
// them one at a time in the order they came; whoever hands them over never waits for the
// engine.
//
// Bounds. At most kMaxEvents wait, holding at most kMaxBytes together (what each event carries,
// its texts, and kEventBytes for the event itself; one larger than that waits only when nothing
// else does); past either an event is dropped and one Error line says so, and no other until the
// queue has emptied.
//
// Backlog and stall. With kBackedUpEvents or more waiting, or half kMaxBytes, the environment is
// backed up: the
// command pump holds back for it (HoldsBack), so that a slow card loses nothing. While it is
// backed up, the time its engine is held (by its own calls, slow handlers and timers included,
// or by anything else; the owner's busy clock counts every moment) is set against the time it
// was free. Backed up for kStallTime and busy for most of it, it is stalled: it holds nothing
// back any more and its further events are dropped (one Error line names it) until it has taken
// those that wait; then one line gives the count dropped and it gets its events again. The count
// runs across short dips below the mark and starts afresh every kStallTime; it ends when the
// queue has stayed below the mark for kStallTime.
//
// Threads: Push, HoldsBack, IsStalled, Size and Idle from any thread (the main thread hands the
// events); Take, Done and RunWaiting on the environment's thread; Clear from any thread. The
// mutex is a leaf lock (the busy clock it calls takes only leaf locks), never held while an
// event runs.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/report_latch.h"

class ScriptEventQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Event = std::function<void()>;
  // The total time the engine has been held so far.
  using BusyClock = std::function<Clock::duration()>;

  // Events that may wait.
  static constexpr size_t kMaxEvents = 256;
  // Events waiting from which on the environment is backed up: half the queue, so that the
  // events of one more command still fit.
  static constexpr size_t kBackedUpEvents = 128;
  static_assert(kBackedUpEvents * 2 <= kMaxEvents,
                "a backed-up queue still has room for the events of one more command");
  // Bytes that may wait: sixteen texts of the largest frame a server sends (4 MiB); the texts
  // that every card gets are one copy shared by all of them, so the client keeps about this
  // much for them however many cards wait. Backed up at half, so that the command pump holds
  // back before texts are dropped, and above what a peer keeps in flight to a card that takes
  // its texts (the pump's window of a hundred texts of 256 KiB).
  static constexpr size_t kMaxBytes = size_t{64} << 20;
  // What an event itself keeps besides its texts: its function and their headers.
  static constexpr size_t kEventBytes = 256;
  // How long a queue may stay backed up while its engine is busy most of the time before it is
  // stalled: longer than a handler or a timer of a card in good health keeps its engine, far
  // shorter than the network client's queue takes to fill under the world's traffic.
  static constexpr std::chrono::milliseconds kStallTime{1000};

  // `owner` names the queue's environment in its log lines ("Card chat").
  ScriptEventQueue(std::string owner, BusyClock busy_clock);
  ScriptEventQueue(const ScriptEventQueue&) = delete;
  ScriptEventQueue& operator=(const ScriptEventQueue&) = delete;

  // Appends the event, which carries `bytes` of texts. False when it is dropped (the queue is
  // stalled or full).
  bool Push(Event event, size_t bytes = 0);
  // The environment's thread: the oldest event, which counts as running until Done; empty when
  // none waits.
  Event Take();
  void Done();
  // The environment's thread: runs the events that wait now, in order (those pushed meanwhile
  // wait for the next call), calling `between` after each, until `stop` says so. An exception
  // of an event is logged and ends only that event.
  void RunWaiting(const std::function<bool()>& stop, const std::function<void()>& between);
  // Drops every waiting event without running it.
  void Clear();

  // Whether the environment holds the command pump back (backed up and not stalled). Notes a
  // stall when the time has come.
  bool HoldsBack();
  // Whether the queue is stalled; notes a stall when the time has come.
  bool IsStalled();
  size_t Size() const;
  // What the waiting events hold (kEventBytes each and their texts).
  size_t Bytes() const;
  // Nothing waits and no event taken is still running.
  bool Idle() const;

 private:
  // mutex_ held: keeps the backlog's count up to date at `now` and stalls when the time has come.
  void WatchBacklog(Clock::time_point now);

  const std::string owner_;
  const BusyClock busy_clock_;
  mutable std::mutex mutex_;
  // mutex_ held: whether the queue is backed up.
  bool BackedUp() const;

  struct Waiting {
    Event event;
    size_t bytes;
  };
  std::deque<Waiting> events_;
  size_t bytes_ = 0;
  bool running_ = false;
  ReportLatch overflow_;  // falls back when every waiting event has been taken
  // The backlog's count: whether one runs, since when, the busy clock then, and when the queue
  // was last seen backed up; whether it is stalled, and the events dropped since.
  bool counted_ = false;
  Clock::time_point since_{};
  Clock::duration busy_at_since_{};
  Clock::time_point last_backed_up_{};
  bool stalled_ = false;
  size_t dropped_ = 0;
};
