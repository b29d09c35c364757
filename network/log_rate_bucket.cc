/*
 * Rate-limits log lines with a token bucket. Take, under the mutex, refills the bucket for the
 * time elapsed, spends one token per line and counts the lines it refuses. The refused count is
 * logged in front of a granted line, at most once per kReportInterval, or at once by Flush.
 */
#include "network/log_rate_bucket.h"

#include <algorithm>
#include <utility>

#include "common/logger.h"

namespace network {

// reported_ starts one interval back, so the first line granted after a refusal can report the
// count at once.
LogRateBucket::LogRateBucket(double burst, double lines_per_second, std::string what, Level level)
    : burst_(burst), per_second_(lines_per_second), what_(std::move(what)), level_(level), tokens_(burst),
      filled_(Clock::now()), reported_(filled_ - kReportInterval) {}

LogRateBucket& LogRateBucket::Process() {
  static LogRateBucket bucket;
  return bucket;
}

void LogRateBucket::Refill(Clock::time_point now) {
  // An earlier or equal time adds nothing, so filled_ never moves back.
  if (now <= filled_) return;
  const double seconds = std::chrono::duration<double>(now - filled_).count();
  // E.g. burst 10, 5 lines a second, 0.4 s after the bucket emptied: 0 + 0.4 × 5 = 2 tokens, and
  // never more than burst.
  tokens_ = std::min(burst_, tokens_ + seconds * per_second_);
  filled_ = now;
}

bool LogRateBucket::Take(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Refill(now);
  if (tokens_ < 1) {
    ++refused_;
    return false;
  }
  tokens_ -= 1;
  // The count goes in front of the line that got the token.
  if (refused_ > 0 && now - reported_ >= kReportInterval) {
    reported_ = now;
    Report();
  }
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
  // Callers hold mutex_, and the count starts again from zero.
  const std::uint64_t refused = std::exchange(refused_, 0);
  const auto rate = static_cast<int>(per_second_);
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

}  // namespace network
