#include "server/relay_budgets.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = RelayBudgets::Clock;

// One address's sessions share their bucket, and so do one key's from any address; the sender
// waits for the longer debt; a bucket that filled again is forgotten.
TEST(RelayBudgetsTest, AddressesAndKeysShareOneBucketEach) {
  RelayBudgets budgets(1000, 100);
  Clock::time_point now{};
  EXPECT_EQ(budgets.Charge("10.0.0.1", 0, 600, now), Clock::duration::zero());
  // Another session of the same address: the same bucket, now 200 owed, 2 s at 100 a second.
  EXPECT_EQ(budgets.Charge("10.0.0.1", 7, 600, now), 2s);
  // Key 7 from another address: the key's bucket owes 400 after this, the new address nothing.
  EXPECT_EQ(budgets.Charge("10.0.0.2", 7, 800, now), 4s);
  EXPECT_EQ(budgets.Charge("10.0.0.3", 8, 1000, now), Clock::duration::zero());
  now += 1s;
  EXPECT_EQ(budgets.Charge("10.0.0.1", 0, 0, now), 1s);
  now += 60s;
  EXPECT_EQ(budgets.Charge("10.0.0.9", 0, 0, now), Clock::duration::zero());
  EXPECT_EQ(budgets.Tracked(), 1u);  // only the one just made
}

}  // namespace
