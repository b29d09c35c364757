#pragma once
// The bound on failed key proofs, per key and address. A session that was sent the session key
// under an account's public key proves that it holds the private key with its first encrypted
// command; when that is not a whole AccountData the proof failed. One who guesses blindly
// succeeds about once in 2^24 tries, so after each failure the next attempt of that key from
// that address waits twice as long as the last (kFirstWait, doubling up to kLongestWait): at the
// longest wait 2^24 tries take about 1900 years, and after a day of quiet (kForgetAfter) the
// count starts over, which still leaves over a thousand years. Another address, among them the
// key holder's own, is not held back by the failures of this one.
//
// The table keeps at most kMaxEntries pairs (about 100 bytes each); past it the pair whose last
// failure is the oldest is forgotten. Filling it takes that many failed proofs, each a login that
// the address's login bound lets through, so one address gains at most one early try per that
// many failures of its own.
//
// Threads: the server's event loop only.
#include <chrono>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

class ProofFailures {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kFirstWait = std::chrono::seconds(1);
  static constexpr Clock::duration kLongestWait = std::chrono::hours(1);
  static constexpr Clock::duration kForgetAfter = std::chrono::hours(24);
  static constexpr std::size_t kMaxEntries = 65536;

  // How long the key of account `id` must still wait before its next attempt from the address
  // (zero: it may go on).
  Clock::duration WaitLeft(std::uint32_t id, const std::string& address, Clock::time_point now = Clock::now());
  // A failed proof of the key from the address; returns the wait it sets.
  Clock::duration Failed(std::uint32_t id, const std::string& address, Clock::time_point now = Clock::now());
  // The key was proved from the address: its failures there are forgotten.
  void Proved(std::uint32_t id, const std::string& address);
  // Pairs kept.
  std::size_t Tracked() const { return entries_.size(); }

 private:
  struct Entry {
    std::string key;  // id and address
    unsigned failures = 0;
    Clock::time_point last_failure{};
    Clock::time_point allowed_from{};
  };
  using Order = std::list<Entry>;  // oldest last failure first
  static std::string KeyOf(std::uint32_t id, const std::string& address);
  void Forget(Clock::time_point now);

  Order order_;
  std::unordered_map<std::string, Order::iterator> entries_;
};
