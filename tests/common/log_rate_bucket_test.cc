// The bound by rate on log lines: a burst, then the rate, and the count of the refused lines, on
// a clock the test moves by hand.
#include "common/log_rate_bucket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/count_occurrences.h"

namespace {

using namespace std::chrono_literals;

TEST(LogRateBucket, ABurstThenTheRateAndTheRefusedCountInFrontOfTheNextLine) {
  LogRateBucket bucket(3, 1);
  const LogRateBucket::Clock::time_point start = LogRateBucket::Clock::now();
  struct Step {
    LogRateBucket::Clock::duration at;
    bool taken;
  };
  const Step steps[] = {
      {0ms, true},     {0ms, true},     {0ms, true},  {0ms, false},     // the burst, then nothing
      {500ms, false},  {1000ms, true},  {1000ms, false},                 // one token a second
      {10s, true},     {10s, true},     {10s, true},  {10s, false},     // refilled up to the burst
  };
  testing::internal::CaptureStdout();
  int index = 0;
  for (const Step& step : steps) {
    EXPECT_EQ(bucket.Take(start + step.at), step.taken) << "step " << index;
    ++index;
  }
  EXPECT_EQ(bucket.Refused(), 1u);
  const std::string lines = testing::internal::GetCapturedStdout();
  // The two refused at once and the one half a second later, reported with the line at 1 s; the
  // one refused then, with the first line at 10 s.
  EXPECT_EQ(CountOccurrences(lines, "ERROR: 2 error lines of connections were not logged"), 1u) << lines;
  EXPECT_EQ(CountOccurrences(lines, "ERROR: 1 error lines of connections were not logged"), 1u) << lines;
  EXPECT_EQ(CountOccurrences(lines, "\n"), 2u) << lines;
}

}  // namespace
