#include "client/script/script_watchdog.h"

ScriptWatchdog& ScriptWatchdog::Instance() {
  // Never destroyed: its thread may still wait when static objects go at exit.
  static auto* watchdog = new ScriptWatchdog();
  return *watchdog;
}

uint64_t ScriptWatchdog::Arm(v8::Isolate* isolate, Clock::duration limit) {
  std::lock_guard lock(mutex_);
  if (!started_) {
    started_ = true;
    std::thread([this] { ThreadMain(); }).detach();
  }
  const uint64_t ticket = next_ticket_++;
  watches_.emplace(ticket, Watch{isolate, Clock::now() + limit, false, false});
  wake_.notify_one();
  return ticket;
}

bool ScriptWatchdog::Disarm(uint64_t ticket, bool* cut) {
  std::lock_guard lock(mutex_);
  if (cut) *cut = false;
  auto it = watches_.find(ticket);
  if (it == watches_.end()) return false;
  const bool terminated = it->second.terminated;
  if (cut) *cut = it->second.cut;
  watches_.erase(it);
  return terminated;
}

void ScriptWatchdog::TerminateNow(v8::Isolate* isolate) {
  std::lock_guard lock(mutex_);
  for (auto& [ticket, watch] : watches_) {
    if (watch.isolate != isolate || watch.terminated) continue;
    // Under the mutex, as for a deadline: the call cannot be disarmed in between.
    watch.isolate->TerminateExecution();
    watch.terminated = true;
    watch.cut = true;
  }
}

size_t ScriptWatchdog::ArmedCount() {
  std::lock_guard lock(mutex_);
  return watches_.size();
}

void ScriptWatchdog::ThreadMain() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto& [ticket, watch] : watches_) {
      if (watch.terminated) continue;
      if (watch.deadline <= now) {
        // Under the mutex: the call cannot be disarmed in between, so the request reaches
        // the call that overran and nothing after it.
        watch.isolate->TerminateExecution();
        watch.terminated = true;
      } else if (watch.deadline < next) {
        next = watch.deadline;
      }
    }
    if (next == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, next);
    }
  }
}
