#pragma once
// A bound by rate on log lines: a burst of kBurst lines, then kLinesPerSecond (a TokenBucket);
// what is refused is counted, and the count goes into the log in front of the next line that
// passes, at most once per kReportInterval (so over t seconds at most kBurst + t *
// (kLinesPerSecond + 1) + 1 lines are written here).
//
// Process() is the process-wide bound on the error lines that peers cause: every line that a
// connection's log limit lets through (network::ConnectionLogLimit) must also take a token there,
// so that many connections cannot add up what one may not. Other buckets bound other kinds of
// lines (a session's Info lines, a card's error and print lines): the owner names what the
// bucket counts and the level of its count line, and Flush writes the count that is left when
// what the bucket bounds ends.
//
// Threads: any.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/report_latch.h"
#include "common/token_bucket.h"

class LogRateBucket {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr double kBurst = 100;
  static constexpr double kLinesPerSecond = 5;
  // The count of refused lines is written no more often than this.
  static constexpr Clock::duration kReportInterval = std::chrono::seconds(1);

  enum class Level { kInfo, kError };

  // `what` names the lines in the count line ("1200 <what> were not logged: ...").
  explicit LogRateBucket(double burst = kBurst, double lines_per_second = kLinesPerSecond,
                         std::string what = "error lines of connections", Level level = Level::kError);
  LogRateBucket(const LogRateBucket&) = delete;
  LogRateBucket& operator=(const LogRateBucket&) = delete;

  // The bucket of every session of this process.
  static LogRateBucket& Process();

  // Takes a token for one line: true when the line may be written. The count of the lines refused
  // since the last report is written first, when the interval has passed.
  bool Take(Clock::time_point now = Clock::now());
  // Writes the count of the lines refused and not yet reported, if any, at once: for the end of
  // what the bucket bounds (a session, a card).
  void Flush();
  // Renames what the bucket counts (a connection learns its peer's address late).
  void SetWhat(std::string what);
  // Lines refused and not yet reported.
  std::uint64_t Refused() const;

 private:
  // With mutex_ held.
  void Report();

  std::string what_;
  const Level level_;
  mutable std::mutex mutex_;
  TokenBucket lines_;
  ReportLatch report_{kReportInterval, ReportLatch::Rearm::kInterval};
  std::uint64_t refused_ = 0;
};
