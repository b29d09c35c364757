#include "common/log_rate_bucket.h"

#include <utility>

#include "common/logger.h"

LogRateBucket::LogRateBucket(double burst, double lines_per_second, std::string what, Level level)
    : what_(std::move(what)), level_(level), lines_(burst, lines_per_second) {}

LogRateBucket& LogRateBucket::Process() {
  static LogRateBucket bucket;
  return bucket;
}

bool LogRateBucket::Take(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (!lines_.TryTake(1, now)) {
    ++refused_;
    return false;
  }
  // The count goes in front of the line that got the token.
  if (refused_ > 0 && report_.Pass(now)) Report();
  return true;
}

void LogRateBucket::SetWhat(std::string what) {
  std::lock_guard lock(mutex_);
  what_ = std::move(what);
}

void LogRateBucket::Flush() {
  std::lock_guard lock(mutex_);
  if (refused_ > 0) Report();
}

void LogRateBucket::Report() {
  const std::uint64_t refused = std::exchange(refused_, 0);
  const auto rate = static_cast<int>(lines_.rate());
  if (level_ == Level::kInfo) {
    Logger::Info("%d %s were not logged: they came faster than %d a second", refused, what_, rate);
  } else {
    Logger::Error("%d %s were not logged: they came faster than %d a second", refused, what_, rate);
  }
}

std::uint64_t LogRateBucket::Refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}
