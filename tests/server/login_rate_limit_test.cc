#include "server/login_rate_limit.h"

#include <gtest/gtest.h>

#include "tests/support/count_occurrences.h"

namespace {

using namespace std::chrono_literals;
using Clock = LoginRateLimit::Clock;

// A burst, then the rate; one line per address and burst; other addresses untouched; buckets
// that filled again are forgotten.
TEST(LoginRateLimitTest, BurstThenRateWithOneLinePerAddressAndBurst) {
  Clock::time_point now{};
  LoginRateLimit limit(3, 2);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.Admit("10.0.0.1", now)) << i;
  EXPECT_FALSE(limit.Admit("10.0.0.1", now));
  EXPECT_FALSE(limit.Admit("10.0.0.1", now));
  EXPECT_TRUE(limit.Admit("10.0.0.2", now));
  now += 500ms;  // one attempt's worth at 2 a second
  EXPECT_TRUE(limit.Admit("10.0.0.1", now));
  EXPECT_FALSE(limit.Admit("10.0.0.1", now));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "ERROR: Refusing logins from 10.0.0.1: more than 3 at once, then 2 a second\n"), 1u)
      << out;
  EXPECT_EQ(CountOccurrences(out, "10.0.0.2"), 0u);

  // Long enough for a full bucket: a new burst, which gets its own line, and the quiet address
  // is no longer kept.
  now += 10s;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(limit.Admit("10.0.0.1", now));
  EXPECT_EQ(limit.Tracked(), 1u);
  EXPECT_TRUE(limit.Admit("10.0.0.1", now));
  EXPECT_TRUE(limit.Admit("10.0.0.1", now));
  EXPECT_FALSE(limit.Admit("10.0.0.1", now));
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(out, "Refusing logins from 10.0.0.1"), 1u) << out;
}

}  // namespace
