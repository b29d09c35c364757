#pragma once
// What the sessions of one address, and of one key, may cost the server in relays, across all
// their sessions: a token bucket per address and per key (user id), each a burst of `burst`, then
// `per_second`. A command is charged what it costs the server to send: the bytes of each frame it
// makes times the receivers of that frame, and the command's own bytes with a fixed share for
// its reading and decoding. The sender pays the longer of the two debts in time (its reading
// pauses), so neither more sessions nor more receivers multiply what one sender makes the server
// send. Buckets that are full again are forgotten, so the tables hold only the principals that
// sent lately.
//
// Threads: the server's event loop only.
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/token_bucket.h"

class RelayBudgets {
 public:
  using Clock = TokenBucket::Clock;

  RelayBudgets(double burst, double per_second);

  // Charges `cost` to the address and, unless `key` is 0 (no key proved yet), to the key; the
  // time until both owe nothing.
  Clock::duration Charge(const std::string& address, std::uint32_t key, double cost, Clock::time_point now = Clock::now());
  // Principals with a bucket that is not full.
  std::size_t Tracked() const { return addresses_.size() + keys_.size(); }

 private:
  void Sweep(Clock::time_point now);

  double burst_;
  double per_second_;
  std::unordered_map<std::string, TokenBucket> addresses_;
  std::unordered_map<std::uint32_t, TokenBucket> keys_;
  Clock::time_point swept_{};
};
