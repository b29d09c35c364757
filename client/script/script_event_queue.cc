/*
 * Holds the events that wait for one script environment's thread, bounded by their count and their
 * bytes, and decides when a lasting backlog means the engine is stalled. Push adds an event under
 * the mutex. RunWaiting runs, one by one through Take and Done, the events present when it starts,
 * and Clear empties the queue. WatchBacklog, called from Push, HoldsBack and IsStalled, times a
 * backlog against the busy clock. Once the queue is stalled, Push drops every event until Take
 * empties the queue.
 */
#include "client/script/script_event_queue.h"

#include <exception>
#include <utility>

#include "common/logger.h"

namespace {

// Truncates toward zero, giving the whole milliseconds that the log lines print.
long long ToMilliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

ScriptEventQueue::ScriptEventQueue(std::string owner, BusyClock busy_clock)
    : owner_(std::move(owner)), busy_clock_(std::move(busy_clock)) {}

bool ScriptEventQueue::Push(Event event, size_t bytes) {
  if (!event) return false;
  // Each event also counts kEventBytes beside its texts, so events that carry nothing still fill
  // the byte bound.
  bytes += kEventBytes;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  WatchBacklog(now);
  if (stalled_) {
    ++dropped_;
    return false;
  }
  // The byte bound holds only beside other events: an empty queue takes one event of any size.
  if (events_.size() >= kMaxEvents || (!events_.empty() && bytes_ + bytes > kMaxBytes)) {
    // overflow_ limits how often this line is written; Take calls FallBack on it once the queue
    // has emptied.
    if (overflow_.Pass(now)) {
      Logger::Error("%s is busy and %d events of %d KiB wait for it: further events are dropped",
                    EscapeLogText(owner_), static_cast<int>(events_.size()), static_cast<int>(bytes_ >> 10));
    }
    return false;
  }
  events_.push_back(Waiting{std::move(event), bytes});
  bytes_ += bytes;
  // This second check starts the backlog's count with the very push that crossed the mark, not
  // with the next call.
  if (BackedUp()) WatchBacklog(now);
  return true;
}

ScriptEventQueue::Event ScriptEventQueue::Take() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return nullptr;
  Event event = std::move(events_.front().event);
  bytes_ -= events_.front().bytes;
  events_.pop_front();
  // running_ stays set until Done, so Idle answers false while the taken event runs.
  running_ = true;
  if (events_.empty()) {
    overflow_.FallBack();
    // A stall ends only when the queue has been emptied, and the number of events dropped during
    // it is logged once.
    if (stalled_) {
      stalled_ = false;
      Logger::Info("%s takes its events again; %d events were dropped meanwhile", EscapeLogText(owner_),
                   static_cast<int>(dropped_));
      dropped_ = 0;
    }
  }
  return event;
}

void ScriptEventQueue::Done() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

void ScriptEventQueue::RunWaiting(const std::function<bool()>& stop,
                                  const std::function<void()>& between) {
  // Those that wait now; events pushed meanwhile come in the next pass.
  for (size_t waiting = Size(); waiting > 0; --waiting) {
    // stop is checked before each Take, so an event that has been taken is always run.
    if (stop && stop()) break;
    Event event = Take();
    if (!event) break;
    try {
      event();
    } catch (const std::exception& e) {
      Logger::Error("%s: an event failed: %s", EscapeLogText(owner_), EscapeLogText(e.what()));
    }
    Done();
    if (between) between();
  }
}

void ScriptEventQueue::Clear() {
  std::deque<Waiting> events;
  {
    std::lock_guard lock(mutex_);
    events.swap(events_);
    bytes_ = 0;
  }
  // What the events hold goes outside the lock.
}

// True for a backed-up queue that is not stalled; a stalled queue answers false here and true from
// IsStalled.
bool ScriptEventQueue::HoldsBack() {
  std::lock_guard lock(mutex_);
  WatchBacklog(Clock::now());
  return BackedUp() && !stalled_;
}

bool ScriptEventQueue::BackedUp() const {
  // Half the byte bound already counts as a backlog, well before Push refuses at the full bound.
  return events_.size() >= kBackedUpEvents || bytes_ >= kMaxBytes / 2;
}

size_t ScriptEventQueue::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

bool ScriptEventQueue::IsStalled() {
  std::lock_guard lock(mutex_);
  WatchBacklog(Clock::now());
  return stalled_;
}

size_t ScriptEventQueue::Size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

bool ScriptEventQueue::Idle() const {
  std::lock_guard lock(mutex_);
  return events_.empty() && !running_;
}

void ScriptEventQueue::WatchBacklog(Clock::time_point now) {
  const bool backed_up = BackedUp();
  if (backed_up) last_backed_up_ = now;
  const auto start_count = [&] {
    since_ = now;
    busy_at_since_ = busy_clock_ ? busy_clock_() : Clock::duration{};
  };
  // The window opens at the first call that finds the queue backed up, together with the busy
  // clock's reading at that moment.
  if (!counted_) {
    if (!backed_up) return;
    counted_ = true;
    start_count();
    return;
  }
  if (!backed_up) {
    // Well below the mark for a while: the backlog is over.
    if (now - last_backed_up_ >= kStallTime) counted_ = false;
    return;
  }
  if (now - since_ < kStallTime) return;
  const Clock::duration busy = (busy_clock_ ? busy_clock_() : Clock::duration{}) - busy_at_since_;
  const Clock::duration window = now - since_;
  // Over a window of 4000 ms in which the busy clock moved 2500 ms, 5000 > 4000 and the queue
  // stalls; with 1500 ms busy, 3000 < 4000 and it does not.
  if (!stalled_ && busy * 2 > window) {
    stalled_ = true;
    dropped_ = 0;
    Logger::Error("%s has been backed up with %d events waiting for %d ms, its engine busy "
                  "for %d ms of it: its further events are dropped until it has taken those",
                  EscapeLogText(owner_), static_cast<int>(events_.size()),
                  static_cast<int>(ToMilliseconds(window)), static_cast<int>(ToMilliseconds(busy)));
  }
  // Each full window opens a new one, so the busy share is judged over the latest window, not over
  // the whole backlog.
  start_count();
}
