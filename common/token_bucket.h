#pragma once
// A token bucket: it holds up to `burst` tokens and gains `rate` tokens a second. TryTake takes
// tokens only when they are there; Charge takes them whatever remains, so the bucket may owe
// tokens, and tells how long it takes until it owes none. The clock is the caller's (a test
// hands in its own times).
//
// Every bound by rate is built on it: the log lines of a connection or a card, what a card
// sends, what a sender may make the server relay, the logins of an address.
//
// Threads: one at a time (the owner's).
#include <chrono>

class TokenBucket {
 public:
  using Clock = std::chrono::steady_clock;

  TokenBucket(double burst, double rate, Clock::time_point now = Clock::now());

  // Takes `count` tokens when that many are there; false, and nothing taken, otherwise.
  bool TryTake(double count, Clock::time_point now = Clock::now());
  // Takes `count` tokens, owing what is not there; the time until nothing is owed (zero when
  // nothing is).
  Clock::duration Charge(double count, Clock::time_point now = Clock::now());
  // The tokens there now (negative while some are owed).
  double Tokens(Clock::time_point now = Clock::now());
  bool Full(Clock::time_point now = Clock::now()) { return Tokens(now) >= burst_; }

  double burst() const { return burst_; }
  double rate() const { return rate_; }

 private:
  void Refill(Clock::time_point now);

  double burst_;
  double rate_;
  double tokens_;
  Clock::time_point filled_;
};
