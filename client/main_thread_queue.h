#pragma once
// Work that other threads (card timers, script workers, the loader) start on state that belongs
// to the main thread: the own character, the camera, the model database rebuild, balloons. Each
// task is queued and carried out by the main thread when it drains the queue, once a frame.
// Tasks run in the order they were posted. The queue is bounded: past kMaxTasks waiting tasks a
// post is refused (and logged once per overflow), so a script that posts without end cannot
// grow memory without bound.
//
// Threads: Post and RunOrPost from any thread; Drain on the main thread only. The queue's mutex
// is a leaf lock, never held while a task runs.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class MainThreadQueue {
 public:
  using Task = std::function<void()>;
  static constexpr std::size_t kMaxTasks = 4096;

  // Queues the task. False when the queue is full (the task is dropped).
  bool Post(Task task);
  // Runs the task at once when called on the main thread (the thread of the graphics kit),
  // otherwise queues it.
  bool RunOrPost(Task task);
  // Runs the tasks that were queued when the call began; tasks they post wait for the next
  // drain. An exception of a task is logged and ends only that task. Returns how many ran.
  std::size_t Drain();
  // Drops every waiting task without running it.
  void Clear();
  std::size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  bool overflow_logged_ = false;
};
