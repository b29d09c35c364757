#include "server/proof_failures.h"

#include <algorithm>

std::string ProofFailures::KeyOf(std::uint32_t id, const std::string& address) {
  return std::to_string(id) + ' ' + address;
}

void ProofFailures::Forget(Clock::time_point now) {
  while (!order_.empty() && now - order_.front().last_failure >= kForgetAfter) {
    entries_.erase(order_.front().key);
    order_.pop_front();
  }
}

ProofFailures::Clock::duration ProofFailures::WaitLeft(std::uint32_t id, const std::string& address,
                                                       Clock::time_point now) {
  Forget(now);
  const auto found = entries_.find(KeyOf(id, address));
  if (found == entries_.end() || found->second->allowed_from <= now) return Clock::duration::zero();
  return found->second->allowed_from - now;
}

ProofFailures::Clock::duration ProofFailures::Failed(std::uint32_t id, const std::string& address,
                                                     Clock::time_point now) {
  Forget(now);
  const std::string key = KeyOf(id, address);
  Entry entry{key};
  if (const auto found = entries_.find(key); found != entries_.end()) {
    entry = std::move(*found->second);
    order_.erase(found->second);
    entries_.erase(found);
  } else if (entries_.size() >= kMaxEntries) {
    entries_.erase(order_.front().key);
    order_.pop_front();
  }
  ++entry.failures;
  Clock::duration wait = kFirstWait;
  for (unsigned i = 1; i < entry.failures && wait < kLongestWait; ++i) wait *= 2;
  wait = std::min(wait, kLongestWait);
  entry.last_failure = now;
  entry.allowed_from = now + wait;
  order_.push_back(std::move(entry));
  entries_.emplace(key, std::prev(order_.end()));
  return wait;
}

void ProofFailures::Proved(std::uint32_t id, const std::string& address) {
  const auto found = entries_.find(KeyOf(id, address));
  if (found == entries_.end()) return;
  order_.erase(found->second);
  entries_.erase(found);
}
