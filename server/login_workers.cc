/*
 * Runs a fixed set of threads over one bounded job queue. Submit adds a job under the mutex and
 * wakes one worker; Work pops jobs until stopping_ is set and the queue is empty; the destructor
 * sets stopping_ and joins.
 */
#include "server/login_workers.h"

#include <algorithm>
#include <exception>

#include "common/logger.h"

std::size_t LoginWorkers::DefaultThreads() {
  // hardware_concurrency may return 0; the floor of 2 keeps cores - 1 at least 1. For example, 0
  // gives 1 thread, and 8 cores give 7, clamped to 4.
  const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores - 1, 1, kMaxThreads);
}

LoginWorkers::LoginWorkers() {
  const std::size_t count = DefaultThreads();
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { Work(); });
}

LoginWorkers::~LoginWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool LoginWorkers::Submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= kMaxQueued) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void LoginWorkers::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // A worker returns only when it is stopping and nothing is left, so the jobs still queued
      // run before the destructor's join completes.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      // A std::exception from a job is logged here instead of leaving the thread.
      job();
    } catch (const std::exception& error) {
      Logger::Error("A login's key work failed: %s", EscapeLogText(error.what()));
    }
  }
}
