#include "client/main_thread_queue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "common/logger.h"
#include "platform/window.h"

bool MainThreadQueue::Post(Task task) { return PostLatest(nullptr, std::move(task)); }

MainThreadQueue::Task MainThreadQueue::TakeWaiting(const char* key) {
  if (!key) return {};
  const auto waiting =
      std::find_if(tasks_.begin(), tasks_.end(), [key](const Entry& entry) { return entry.key == key; });
  if (waiting == tasks_.end()) return {};
  Task task = std::move(waiting->task);
  tasks_.erase(waiting);
  return task;
}

bool MainThreadQueue::PostLatest(const char* key, Task task) {
  if (!task) return true;
  Task superseded;  // destroyed after the lock is released
  {
    std::lock_guard lock(mutex_);
    superseded = TakeWaiting(key);
    if (tasks_.size() < kMaxTasks) {
      tasks_.push_back(Entry{std::move(task), key});
      overflow_logged_ = false;
      return true;
    }
    if (overflow_logged_) return false;
    overflow_logged_ = true;
  }
  Logger::Error("Main thread queue full (%d tasks waiting): further tasks are dropped",
                static_cast<int>(kMaxTasks));
  return false;
}

bool MainThreadQueue::RunOrPost(Task task) { return RunOrPostLatest(nullptr, std::move(task)); }

bool MainThreadQueue::RunOrPostLatest(const char* key, Task task) {
  if (!task) return true;
  if (!platform::IsMainThread()) return PostLatest(key, std::move(task));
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
  std::lock_guard lock(mutex_);
  tasks.swap(tasks_);
}

std::size_t MainThreadQueue::Size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}
