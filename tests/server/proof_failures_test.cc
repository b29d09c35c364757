#include "server/proof_failures.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = ProofFailures::Clock;

// Each failure of a key from an address doubles the wait of its next attempt there, up to the
// longest; other addresses and other keys do not wait, and a proof clears the count.
TEST(ProofFailuresTest, WaitsDoublePerKeyAndAddress) {
  ProofFailures failures;
  Clock::time_point now{};
  EXPECT_EQ(failures.WaitLeft(7, "10.0.0.1", now), Clock::duration::zero());
  const Clock::duration expected[] = {1s, 2s, 4s, 8s, 16s};
  for (const Clock::duration wait : expected) {
    EXPECT_EQ(failures.Failed(7, "10.0.0.1", now), wait);
    EXPECT_EQ(failures.WaitLeft(7, "10.0.0.1", now), wait);
    EXPECT_EQ(failures.WaitLeft(7, "10.0.0.2", now), Clock::duration::zero());
    EXPECT_EQ(failures.WaitLeft(8, "10.0.0.1", now), Clock::duration::zero());
    now += wait;
    EXPECT_EQ(failures.WaitLeft(7, "10.0.0.1", now), Clock::duration::zero());
  }
  for (int i = 0; i < 20; ++i) failures.Failed(7, "10.0.0.1", now);
  EXPECT_EQ(failures.WaitLeft(7, "10.0.0.1", now), ProofFailures::kLongestWait);

  failures.Proved(7, "10.0.0.1");
  EXPECT_EQ(failures.WaitLeft(7, "10.0.0.1", now), Clock::duration::zero());
  EXPECT_EQ(failures.Failed(7, "10.0.0.1", now), 1s);
}

// A pair quiet for a day is forgotten; past the table's bound the pair whose last failure is the
// oldest goes first.
TEST(ProofFailuresTest, QuietPairsAreForgottenAndTheTableIsBounded) {
  ProofFailures failures;
  Clock::time_point now{};
  failures.Failed(1, "10.0.0.1", now);
  failures.Failed(1, "10.0.0.1", now);
  now += ProofFailures::kForgetAfter;
  EXPECT_EQ(failures.WaitLeft(1, "10.0.0.1", now), Clock::duration::zero());
  EXPECT_EQ(failures.Tracked(), 0u);
  EXPECT_EQ(failures.Failed(1, "10.0.0.1", now), 1s);

  for (uint32_t id = 2; failures.Tracked() < ProofFailures::kMaxEntries; ++id) failures.Failed(id, "10.0.0.9", now);
  failures.Failed(1, "10.0.0.1", now);  // now the newest
  failures.Failed(999999, "10.0.0.9", now);
  EXPECT_EQ(failures.Tracked(), ProofFailures::kMaxEntries);
  EXPECT_EQ(failures.WaitLeft(2, "10.0.0.9", now), Clock::duration::zero());  // the oldest went
  EXPECT_EQ(failures.WaitLeft(1, "10.0.0.1", now), 2s);
  EXPECT_EQ(failures.WaitLeft(999999, "10.0.0.9", now), 1s);
}

}  // namespace
