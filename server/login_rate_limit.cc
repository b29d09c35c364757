/*
 * Keeps one token bucket per address and refuses attempts that find it empty; buckets that are
 * full again are swept out at most once a second.
 */
#include "server/login_rate_limit.h"

#include <iterator>

#include "common/logger.h"

namespace {

// Full buckets are looked for no more often than this.
constexpr auto kSweepInterval = std::chrono::seconds(1);

}  // namespace

LoginRateLimit::LoginRateLimit(double burst, double per_second)
    : burst_(burst), per_second_(per_second) {}

bool LoginRateLimit::Admit(const std::string& address, Clock::time_point now) {
  Sweep(now);
  // try_emplace makes an entry only for an address not yet in the table; a known address keeps its
  // bucket and its latch.
  auto [it, made] = entries_.try_emplace(address, Entry{TokenBucket(burst_, per_second_, now), ReportLatch()});
  Entry& entry = it->second;
  // A bucket that refilled completely ends the previous burst, so this address's next refusal may
  // write its line again.
  if (entry.bucket.Full(now)) entry.refusal.FallBack();  // a new burst
  if (entry.bucket.TryTake(1, now)) return true;
  if (entry.refusal.Pass(now)) {
    Logger::Error("Refusing logins from %s: more than %d at once, then %g a second", EscapeLogText(address),
                  static_cast<long long>(burst_), per_second_);
  }
  return false;
}

void LoginRateLimit::Sweep(Clock::time_point now) {
  if (now - swept_ < kSweepInterval) return;
  swept_ = now;
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->second.bucket.Full(now) ? entries_.erase(it) : std::next(it);
  }
}
