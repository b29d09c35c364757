/*
 * Holds two token buckets, one of messages and one of bytes, and a drop count for each kind of
 * refusal, all under one mutex. Admit and TryTake both go through TakeBoth. Admit also counts its
 * refusals, which TakeReport hands out and resets when that kind's latch lets a report pass.
 */
#include "client/script/send_limiter.h"

#include <utility>

SendLimiter::SendLimiter() : SendLimiter([] { return Clock::now(); }) {}

// Both buckets start full from the injected clock's first reading, so a test controls time from
// the start.
SendLimiter::SendLimiter(std::function<Clock::time_point()> now) : SendLimiter(now, now()) {}

SendLimiter::SendLimiter(std::function<Clock::time_point()> now, Clock::time_point start)
    : now_(std::move(now)), messages_(kMessageBurst, kMessagesPerSecond, start),
      bytes_(kByteBurst, kBytesPerSecond, start) {}

bool SendLimiter::TakeBoth(std::size_t bytes) {
  const Clock::time_point now = now_();
  const double size = static_cast<double>(bytes);
  // Both buckets are read at the same instant before either is taken from, so a refused text takes
  // nothing. For example, with 100 message tokens but only 10 byte tokens, a 20-byte text keeps
  // its message token too.
  if (messages_.Tokens(now) < 1.0 || bytes_.Tokens(now) < size) return false;
  messages_.TryTake(1.0, now);
  bytes_.TryTake(size, now);
  return true;
}

SendLimiter::Verdict SendLimiter::Admit(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > kMaxMessageBytes) {
    ++too_large_.dropped;
    return Verdict::kTooLarge;
  }
  if (!TakeBoth(bytes)) {
    ++too_fast_.dropped;
    return Verdict::kTooFast;
  }
  return Verdict::kSend;
}

bool SendLimiter::TryTake(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  return TakeBoth(bytes);
}

void SendLimiter::CountBacklog() {
  std::lock_guard lock(mutex_);
  ++backlog_.dropped;
}

bool SendLimiter::TakeReport(Verdict verdict, std::size_t* dropped) {
  std::lock_guard lock(mutex_);
  if (verdict == Verdict::kSend) return false;
  Refusals& refusals = verdict == Verdict::kTooLarge ? too_large_
                       : verdict == Verdict::kTooFast ? too_fast_
                                                      : backlog_;
  const Clock::time_point now = now_();
  // A kind with no drops since its last report is never reported, and its latch is not consulted.
  if (refusals.dropped == 0 || !refusals.report.Pass(now)) return false;
  *dropped = refusals.dropped;
  refusals.dropped = 0;
  return true;
}
