#pragma once
// The bound on login attempts by address: each address has a token bucket (a burst, then a rate
// a second). An attempt that finds no token is refused, and the first refusal of a burst writes
// one line for that address; the address is written again only after it kept within its bound
// long enough for its bucket to fill. Buckets that are full again are forgotten, so the table
// holds only the addresses that tried in the last few seconds.
//
// Threads: the server's event loop only.
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/report_latch.h"
#include "common/token_bucket.h"

class LoginRateLimit {
 public:
  using Clock = TokenBucket::Clock;

  LoginRateLimit(double burst, double per_second);

  // Takes one attempt for the address: true when it may go on.
  bool Admit(const std::string& address, Clock::time_point now = Clock::now());
  // Addresses with a bucket that is not full.
  std::size_t Tracked() const { return entries_.size(); }

 private:
  struct Entry {
    TokenBucket bucket;
    ReportLatch refusal;  // this burst's refusal line; a full bucket ends the burst
  };
  void Sweep(Clock::time_point now);

  double burst_;
  double per_second_;
  std::unordered_map<std::string, Entry> entries_;
  Clock::time_point swept_{};
};
