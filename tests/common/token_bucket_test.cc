/*
 * Tests TokenBucket with tables of steps. Each case builds a bucket at a shared start time, full
 * to its burst, and runs TryTake, Charge or a plain Tokens read at offsets from that start.
 * TryTake takes all or nothing. Charge takes even what is missing, lets the count go negative and
 * returns the wait until nothing is owed. Refill runs at the rate per second and never goes above
 * the burst.
 */
#include "common/token_bucket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = TokenBucket::Clock;

// One step on a bucket: TryTake, Charge or Tokens at `at`, with what it answers.
struct Step {
  // A kTokens step only reads the count; the fields its kind does not use stay zero.
  enum Kind { kTryTake, kCharge, kTokens } kind;
  milliseconds at;
  double count;         // for TryTake and Charge
  bool taken;           // TryTake
  Clock::duration owed;  // Charge: the wait until nothing is owed
  double tokens;        // the tokens after the step
};
Step TryTake(int at_ms, double count, bool taken, double tokens) {
  return {Step::kTryTake, milliseconds(at_ms), count, taken, {}, tokens};
}
Step Charge(int at_ms, double count, Clock::duration owed, double tokens) {
  return {Step::kCharge, milliseconds(at_ms), count, false, owed, tokens};
}
Step Tokens(int at_ms, double tokens) { return {Step::kTokens, milliseconds(at_ms), 0, false, {}, tokens}; }

struct Case {
  std::string name;
  double burst;
  double rate;
  std::vector<Step> steps;
};

TEST(TokenBucket, ABurstThenTheRateTakenOrOwed) {
  // Worked numbers: with burst 3 and rate 2, emptying at 0 leaves 0.5 tokens at 250 ms, too few
  // for 1, and 1 token at 500 ms. With burst 4 and rate 2, a second charge of 3 leaves -2, owed
  // for 2/2 = 1 s. With rate 3, owing 1 is 333333.3 µs, rounded up to 333334. In the last case, a
  // read at 500 ms does not move the refill clock back, so 1000 ms still shows 0.
  const Case cases[] = {
      {"starts full and refuses past the burst", 3, 1,
       {Tokens(0, 3), TryTake(0, 1, true, 2), TryTake(0, 2, true, 0), TryTake(0, 1, false, 0)}},
      {"refills at the rate", 3, 2,
       {TryTake(0, 3, true, 0), TryTake(250, 1, false, 0.5), TryTake(500, 1, true, 0), Tokens(1000, 1)}},
      {"never above the burst", 3, 10, {TryTake(0, 1, true, 2), Tokens(60000, 3), TryTake(60000, 4, false, 3)}},
      {"a refusal takes nothing", 5, 1, {TryTake(0, 6, false, 5), TryTake(0, 5, true, 0)}},
      {"a charge owes what is not there and says how long", 4, 2,
       {Charge(0, 3, Clock::duration::zero(), 1), Charge(0, 3, milliseconds(1000), -2),
        TryTake(500, 1, false, -1), Tokens(1000, 0), TryTake(1500, 1, true, 0)}},
      {"the wait is rounded up to the microsecond", 1, 3,
       {Charge(0, 2, std::chrono::microseconds(333334), -1)}},
      {"without a rate nothing is owed for long and nothing comes back", 2, 0,
       {Charge(0, 5, Clock::duration::zero(), -3), Tokens(60000, -3), TryTake(60000, 1, false, -3)}},
      {"an earlier time adds nothing", 2, 1,
       {TryTake(1000, 2, true, 0), Tokens(500, 0), Tokens(1000, 0), Tokens(2000, 1)}},
  };
  const Clock::time_point start = Clock::now();
  for (const Case& c : cases) {
    TokenBucket bucket(c.burst, c.rate, start);
    EXPECT_EQ(bucket.burst(), c.burst) << c.name;
    EXPECT_EQ(bucket.rate(), c.rate) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const Clock::time_point at = start + step.at;
      switch (step.kind) {
        case Step::kTryTake:
          EXPECT_EQ(bucket.TryTake(step.count, at), step.taken) << c.name << ", step " << i;
          break;
        case Step::kCharge:
          EXPECT_EQ(bucket.Charge(step.count, at), step.owed) << c.name << ", step " << i;
          break;
        case Step::kTokens:
          break;
      }
      // The count is checked after every kind of step, so a refused TryTake is also shown to have
      // taken nothing.
      EXPECT_DOUBLE_EQ(bucket.Tokens(at), step.tokens) << c.name << ", step " << i;
    }
  }
}

// Full needs the whole burst back: at rate 1, one token taken returns at 1000 ms, not 999.
TEST(TokenBucket, FullOnlyOnceEveryTokenIsBack) {
  const Clock::time_point start = Clock::now();
  TokenBucket bucket(2, 1, start);
  EXPECT_TRUE(bucket.Full(start));
  ASSERT_TRUE(bucket.TryTake(1, start));
  EXPECT_FALSE(bucket.Full(start));
  EXPECT_FALSE(bucket.Full(start + milliseconds(999)));
  EXPECT_TRUE(bucket.Full(start + milliseconds(1000)));
}

}  // namespace
