#include "client/script/account_changes.h"

#include <algorithm>

void AccountChanges::Change(PlayerField field, std::string value, SendLimiter& limiter, const Sender& send) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(waiting_.begin(), waiting_.end(),
                                  [&](const auto& change) { return change.first == field; });
  if (found != waiting_.end()) {
    found->second = std::move(value);
    ++merged_;
  } else {
    waiting_.emplace_back(field, std::move(value));
  }
  FlushLocked(limiter, send);
}

void AccountChanges::Flush(SendLimiter& limiter, const Sender& send) {
  std::lock_guard lock(mutex_);
  FlushLocked(limiter, send);
}

void AccountChanges::FlushLocked(SendLimiter& limiter, const Sender& send) {
  size_t sent = 0;
  for (const auto& [field, value] : waiting_) {
    if (!limiter.TryTake(CostOf(value))) break;
    send(field, value);
    ++sent;
  }
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(sent));
}

std::size_t AccountChanges::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::size_t AccountChanges::Merged() const {
  std::lock_guard lock(mutex_);
  return merged_;
}
