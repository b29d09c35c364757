/*
 * Tokens are refilled from elapsed time on each call, then taken or owed.
 */
#include "common/token_bucket.h"

#include <algorithm>
#include <cmath>

TokenBucket::TokenBucket(double burst, double rate, Clock::time_point now)
    : burst_(burst), rate_(rate), tokens_(burst), filled_(now) {}

void TokenBucket::Refill(Clock::time_point now) {
  // A time at or before the last fill adds nothing and leaves filled_ as it is, so a clock read
  // out of order never mints tokens.
  if (now <= filled_) return;
  const double seconds = std::chrono::duration<double>(now - filled_).count();
  tokens_ = std::min(burst_, tokens_ + seconds * rate_);
  filled_ = now;
}

bool TokenBucket::TryTake(double count, Clock::time_point now) {
  Refill(now);
  if (tokens_ < count) return false;
  tokens_ -= count;
  return true;
}

TokenBucket::Clock::duration TokenBucket::Charge(double count, Clock::time_point now) {
  Refill(now);
  tokens_ -= count;
  if (tokens_ >= 0 || rate_ <= 0) return Clock::duration::zero();
  // Debt divided by rate, rounded up to the microsecond: 2 tokens, charge 5, rate 10 gives -3, so
  // 0.3 s.
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::ceil(-tokens_ / rate_ * 1e6) / 1e6));
}

double TokenBucket::Tokens(Clock::time_point now) {
  Refill(now);
  return tokens_;
}
