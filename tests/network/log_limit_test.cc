// The bounds on the lines that one connection's peer causes: its own bound, and the
// process-wide bucket that the connections share.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/log_rate_bucket.h"
#include "network/connection_log_limit.h"
#include "tests/support/count_occurrences.h"

namespace {

using namespace std::chrono_literals;
using network::ConnectionLogLimit;

TEST(ConnectionLogLimit, TheFirstLinesThenOneNoticeAndTheCountAtTheEnd) {
  LogRateBucket bucket(1000, 0);
  ConnectionLogLimit limit(bucket);
  limit.SetPeer("127.0.0.1");
  testing::internal::CaptureStdout();
  const int sent = 120;
  for (int i = 1; i <= sent; ++i) limit.Error("line %d.", i);
  EXPECT_EQ(limit.NotLogged(), sent - ConnectionLogLimit::kLoggedLines);
  limit.Finish();
  limit.Finish();
  limit.Error(std::string("after the end"));
  const std::string lines = testing::internal::GetCapturedStdout();
  for (int i = 1; i <= sent; ++i) {
    const bool logged = static_cast<std::uint64_t>(i) <= ConnectionLogLimit::kLoggedLines;
    EXPECT_EQ(CountOccurrences(lines, "ERROR: line " + std::to_string(i) + ".\n"), logged ? 1u : 0u) << i;
  }
  EXPECT_EQ(CountOccurrences(lines, "ERROR: Further errors of the connection of 127.0.0.1 are not logged"), 1u);
  EXPECT_EQ(CountOccurrences(lines, "ERROR: 70 errors of the connection of 127.0.0.1 were not logged\n"), 1u)
      << lines;
  EXPECT_EQ(CountOccurrences(lines, "\n"), ConnectionLogLimit::kLoggedLines + 2);
}

TEST(ConnectionLogLimit, ConnectionsShareTheProcessBound) {
  LogRateBucket bucket(60, 0);
  ConnectionLogLimit first(bucket);
  ConnectionLogLimit second(bucket);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 40; ++i) {
    first.Error(std::string("first"));
    second.Error(std::string("second"));
  }
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountOccurrences(lines, "\n"), 60u) << lines;
  EXPECT_EQ(CountOccurrences(lines, "ERROR: first\n"), 30u);
  EXPECT_EQ(bucket.Refused(), 20u);
  // Refused by the process bound, not by their own: they are not counted as their connections'.
  EXPECT_EQ(first.NotLogged() + second.NotLogged(), 0u);
}

// A connection's Info lines: the burst as they come, then what the rate lets through, and the
// count of the rest, as an Info line, when the connection ends; an Info line of another
// connection is not held back by it.
TEST(ConnectionLogLimit, InfoLinesTakeABurstThenTheRateAndTheirCountAtTheEnd) {
  ConnectionLogLimit limit;
  ConnectionLogLimit other;
  limit.SetPeer("127.0.0.1");
  testing::internal::CaptureStdout();
  const auto burst = static_cast<size_t>(ConnectionLogLimit::kInfoBurst);
  const auto start = std::chrono::steady_clock::now();
  const size_t sent = burst + 1000;
  for (size_t i = 0; i < sent; ++i) limit.Info("received %d", static_cast<int>(i));
  other.Info(std::string("the other connection"));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t refused = limit.InfoNotLogged();
  limit.Finish();
  limit.Finish();
  const std::string lines = testing::internal::GetCapturedStdout();
  const size_t written = CountOccurrences(lines, "INFO: received ");
  EXPECT_GE(written, burst);
  EXPECT_LE(static_cast<double>(written), ConnectionLogLimit::kInfoBurst + seconds * ConnectionLogLimit::kInfoLinesPerSecond + 1);
  EXPECT_EQ(written + refused, sent);
  EXPECT_EQ(CountOccurrences(lines, "INFO: received 0\n"), 1u);
  EXPECT_EQ(CountOccurrences(lines, "INFO: the other connection\n"), 1u);
  EXPECT_EQ(CountOccurrences(lines, "INFO: " + std::to_string(refused) +
                                        " Info lines of the connection of 127.0.0.1 were not logged: they came faster "
                                        "than 32 a second\n"),
            1u)
      << lines.substr(lines.size() > 2000 ? lines.size() - 2000 : 0);
}

}  // namespace
