#include "client/main_thread_queue.h"

#include <exception>
#include <utility>

#include "common/logger.h"
#include "platform/window.h"

bool MainThreadQueue::Post(Task task) {
  if (!task) return true;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.size() < kMaxTasks) {
      tasks_.push_back(std::move(task));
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

bool MainThreadQueue::RunOrPost(Task task) {
  if (!task) return true;
  if (!platform::IsMainThread()) return Post(std::move(task));
  try {
    task();
  } catch (const std::exception& e) {
    Logger::Error("A main thread task failed: %s", EscapeLogText(e.what()));
  }
  return true;
}

std::size_t MainThreadQueue::Drain() {
  std::deque<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (Task& task : tasks) {
    try {
      task();
    } catch (const std::exception& e) {
      Logger::Error("A main thread task failed: %s", EscapeLogText(e.what()));
    } catch (...) {
      Logger::Error("A main thread task failed");
    }
  }
  return tasks.size();
}

void MainThreadQueue::Clear() {
  std::deque<Task> tasks;
  std::lock_guard lock(mutex_);
  tasks.swap(tasks_);
}

std::size_t MainThreadQueue::Size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}
