/*
 * Runs the owner's pass repeatedly on its own thread. Between passes the thread sleeps on a
 * condition variable until the time the pass returned, a Wake or a stop request. Both flags are
 * set under the mutex before notifying, so a Wake is seen by the next wait even if it comes
 * mid-pass.
 */
#include "client/script/script_thread.h"

#include <utility>

ScriptThread::~ScriptThread() {
  RequestStop();
  Join();
}

void ScriptThread::Start(Pass pass) {
  thread_ = std::thread([this, pass = std::move(pass)] { Main(pass); });
}

void ScriptThread::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void ScriptThread::RequestStop() {
  {
    std::lock_guard lock(mutex_);
    stop_.store(true);
  }
  wake_.notify_all();
}

void ScriptThread::Join() {
  // A thread cannot join itself; std::thread::join would throw there.
  if (!thread_.joinable() || std::this_thread::get_id() == thread_.get_id()) return;
  thread_.join();
}

bool ScriptThread::IsCurrent() const { return std::this_thread::get_id() == id_.load(); }

void ScriptThread::Main(Pass pass) {
  id_.store(std::this_thread::get_id());
  std::unique_lock lock(mutex_);
  while (!stop_.load()) {
    // Cleared before the pass, so a Wake during the pass leaves `woken_` true and the wait below
    // returns at once.
    woken_ = false;
    lock.unlock();
    const Clock::time_point next = pass();
    lock.lock();
    // Sleeps until the next pass is due, a Wake comes, or a stop is requested.
    auto woken = [this] { return stop_.load() || woken_; };
    // max() means no deadline: only a Wake or a stop ends the wait.
    if (next == Clock::time_point::max()) {
      wake_.wait(lock, woken);
    } else {
      wake_.wait_until(lock, next, woken);
    }
  }
}
