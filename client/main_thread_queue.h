#pragma once
// Work that other threads (card timers, script workers, the loader) start on state that belongs
// to the main thread: the own character, the camera, the model database rebuild, balloons. Each
// task is queued and carried out by the main thread when it drains the queue, once a frame.
// Tasks run in the order they were posted. The queue is bounded: past kMaxTasks waiting tasks a
// post is refused (and logged once per overflow), so a script that posts without end cannot
// grow memory without bound. A task of which only the last counts (a model change of the own
// character) is posted under a key: it replaces the task of that key that still waits, so a
// drain runs at most one task per key.
// A principal that posts (a card) may hold a share of its own: at most kMaxTasksPerShare of its
// tasks wait at once, so that one card's flood of effects fails only its own posts (one Error
// line names it, and another only once its tasks have been drained and a second has passed, so
// a flood that goes on through many frames logs a line a second at most), and the rest of the
// queue stays for the others.
//
// Threads: Post and RunOrPost from any thread; Drain on the main thread only. The queue's mutex
// is a leaf lock, never held while a task runs.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/report_latch.h"

class MainThreadQueue {
 public:
  using Task = std::function<void()>;
  static constexpr std::size_t kMaxTasks = 4096;
  // Tasks of one share that may wait: a card's effects of one frame are a few (a balloon, a
  // motion, a model change); sixteen cards flooding at once still leave the queue room.
  static constexpr std::size_t kMaxTasksPerShare = 256;
  // How long after a share's line the next may come, once its tasks have been drained.
  static constexpr std::chrono::seconds kShareReportEvery{1};

  // A principal's share of the queue; `name` names it in the log line ("Card chat"). Its count
  // is kept under the queue's lock.
  class Share {
   public:
    explicit Share(std::string name) : name_(std::move(name)) {}

   private:
    friend class MainThreadQueue;
    const std::string name_;
    std::size_t waiting_ = 0;
    // Falls back when every task of the share has been drained.
    ReportLatch overflow_{kShareReportEvery};
  };

  // Queues the task (counted in `share` when given). False when the queue or the share is full
  // (the task is dropped).
  bool Post(Task task, const std::shared_ptr<Share>& share = nullptr);
  // Runs the task at once when called on the main thread (the thread of the graphics kit),
  // otherwise queues it.
  bool RunOrPost(Task task, const std::shared_ptr<Share>& share = nullptr);
  // Queues the task under the key: a waiting task of the same key is dropped, and the new one
  // waits at the end, behind every task posted before it. Never refused for a key that waits
  // in the same share.
  bool PostLatest(const char* key, Task task, const std::shared_ptr<Share>& share = nullptr);
  // Runs the task at once on the main thread (dropping a waiting task of the key), otherwise
  // PostLatest.
  bool RunOrPostLatest(const char* key, Task task, const std::shared_ptr<Share>& share = nullptr);
  // Runs the tasks that were queued when the call began; tasks they post wait for the next
  // drain. An exception of a task is logged and ends only that task. Returns how many ran.
  std::size_t Drain();
  // Drops every waiting task without running it.
  void Clear();
  std::size_t Size() const;
  // Tasks of the share that wait.
  std::size_t Waiting(const std::shared_ptr<Share>& share) const;

 private:
  struct Entry {
    Task task;
    const char* key = nullptr;  // compared by address; null for tasks that all count
    std::shared_ptr<Share> share;
  };
  // mutex_ held: the entry leaves the queue (its share counts one less).
  static void Leave(Entry& entry);

  // Removes and returns the waiting task of the key (none for a null key); mutex_ held.
  Task TakeWaiting(const char* key);

  mutable std::mutex mutex_;
  std::deque<Entry> tasks_;
  ReportLatch overflow_;  // falls back when a task is queued again
};
