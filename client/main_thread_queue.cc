#include "client/main_thread_queue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/logger.h"
#include "platform/window.h"

bool MainThreadQueue::Post(Task task, const std::shared_ptr<Share>& share) {
  return PostLatest(nullptr, std::move(task), share);
}

void MainThreadQueue::Leave(Entry& entry) {
  if (!entry.share) return;
  if (--entry.share->waiting_ == 0) entry.share->overflow_.FallBack();
}

MainThreadQueue::Task MainThreadQueue::TakeWaiting(const char* key) {
  if (!key) return {};
  const auto waiting =
      std::find_if(tasks_.begin(), tasks_.end(), [key](const Entry& entry) { return entry.key == key; });
  if (waiting == tasks_.end()) return {};
  Task task = std::move(waiting->task);
  Leave(*waiting);
  tasks_.erase(waiting);
  return task;
}

bool MainThreadQueue::PostLatest(const char* key, Task task, const std::shared_ptr<Share>& share) {
  if (!task) return true;
  Task superseded;  // destroyed after the lock is released
  std::string share_full;
  {
    std::lock_guard lock(mutex_);
    superseded = TakeWaiting(key);
    if (share && share->waiting_ >= kMaxTasksPerShare) {
      if (!share->overflow_.Pass()) return false;
      share_full = share->name_;
    } else if (tasks_.size() < kMaxTasks) {
      tasks_.push_back(Entry{std::move(task), key, share});
      if (share) ++share->waiting_;
      overflow_.FallBack();
      return true;
    } else if (!overflow_.Pass()) {
      return false;
    }
  }
  if (!share_full.empty()) {
    Logger::Error("%s has %d tasks waiting for the main thread, the most it may: its further tasks are dropped",
                  EscapeLogText(share_full), static_cast<int>(kMaxTasksPerShare));
    return false;
  }
  Logger::Error("Main thread queue full (%d tasks waiting): further tasks are dropped",
                static_cast<int>(kMaxTasks));
  return false;
}

bool MainThreadQueue::RunOrPost(Task task, const std::shared_ptr<Share>& share) {
  return RunOrPostLatest(nullptr, std::move(task), share);
}

bool MainThreadQueue::RunOrPostLatest(const char* key, Task task, const std::shared_ptr<Share>& share) {
  if (!task) return true;
  if (!platform::IsMainThread()) return PostLatest(key, std::move(task), share);
  if (key) {
    // What waits for the key was posted before this task: it no longer counts.
    Task superseded;
    std::lock_guard lock(mutex_);
    superseded = TakeWaiting(key);
  }
  try {
    task();
  } catch (const std::exception& e) {
    Logger::Error("A main thread task failed: %s", EscapeLogText(e.what()));
  }
  return true;
}

std::size_t MainThreadQueue::Drain() {
  std::deque<Entry> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    for (Entry& entry : tasks) Leave(entry);
  }
  for (Entry& entry : tasks) {
    try {
      entry.task();
    } catch (const std::exception& e) {
      Logger::Error("A main thread task failed: %s", EscapeLogText(e.what()));
    } catch (...) {
      Logger::Error("A main thread task failed");
    }
  }
  return tasks.size();
}

void MainThreadQueue::Clear() {
  std::deque<Entry> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    for (Entry& entry : tasks) Leave(entry);
  }
  // The tasks go outside the lock.
}

std::size_t MainThreadQueue::Waiting(const std::shared_ptr<Share>& share) const {
  std::lock_guard lock(mutex_);
  return share ? share->waiting_ : 0;
}

std::size_t MainThreadQueue::Size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}
