#include "client/world/fair_recursive_mutex.h"

void FairRecursiveMutex::lock() {
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock guard(mutex_);
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return;
  }
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(guard, [&] { return serving_ == ticket; });
  owner_ = me;
  depth_ = 1;
}

bool FairRecursiveMutex::try_lock() {
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard guard(mutex_);
  if (depth_ > 0 && owner_ == me) {
    ++depth_;
    return true;
  }
  if (serving_ != next_ticket_) return false;  // held, or others are waiting
  ++next_ticket_;
  owner_ = me;
  depth_ = 1;
  return true;
}

void FairRecursiveMutex::unlock() {
  {
    std::lock_guard guard(mutex_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    ++serving_;
  }
  turn_.notify_all();
}

unsigned FairRecursiveMutex::Waiting() {
  std::lock_guard guard(mutex_);
  return static_cast<unsigned>(next_ticket_ - serving_ - (depth_ > 0 ? 1 : 0));
}
