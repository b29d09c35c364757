#include "client/script/send_limiter.h"

#include <algorithm>
#include <utility>

SendLimiter::SendLimiter() : SendLimiter([] { return Clock::now(); }) {}

SendLimiter::SendLimiter(std::function<Clock::time_point()> now)
    : now_(std::move(now)), messages_(kMessageBurst), bytes_(kByteBurst), last_(now_()) {}

void SendLimiter::Refill(Clock::time_point now) {
  if (now <= last_) return;
  const double seconds = std::chrono::duration<double>(now - last_).count();
  last_ = now;
  messages_ = std::min(kMessageBurst, messages_ + seconds * kMessagesPerSecond);
  bytes_ = std::min(kByteBurst, bytes_ + seconds * kBytesPerSecond);
}

SendLimiter::Verdict SendLimiter::Admit(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > kMaxMessageBytes) {
    ++too_large_.dropped;
    return Verdict::kTooLarge;
  }
  Refill(now_());
  const double size = static_cast<double>(bytes);
  if (messages_ < 1.0 || bytes_ < size) {
    ++too_fast_.dropped;
    return Verdict::kTooFast;
  }
  messages_ -= 1.0;
  bytes_ -= size;
  return Verdict::kSend;
}

bool SendLimiter::TryTake(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  Refill(now_());
  const double size = static_cast<double>(bytes);
  if (messages_ < 1.0 || bytes_ < size) return false;
  messages_ -= 1.0;
  bytes_ -= size;
  return true;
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
  if (refusals.dropped == 0 || (refusals.reported && now - refusals.last_report < kReportInterval)) {
    return false;
  }
  *dropped = refusals.dropped;
  refusals.dropped = 0;
  refusals.reported = true;
  refusals.last_report = now;
  return true;
}
