#pragma once
// The process-wide bound on the error lines that peers cause: every line that a connection's log
// limit lets through (ConnectionLogLimit) must also take a token here, so that many connections
// cannot add up what one may not. A burst of kBurst lines, then kLinesPerSecond; what is refused
// is counted, and the count goes into the log in front of the next line that passes, at most
// once per kReportInterval (so over t seconds at most kBurst + t * (kLinesPerSecond + 1) + 1
// lines are written here).
//
// The same bucket bounds other kinds of lines (a session's Info lines, a card's error lines):
// the owner names what the bucket counts and the level of its count line, and Flush writes the
// count that is left when what the bucket bounds ends.
//
// Threads: any.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace network {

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
  void Refill(Clock::time_point now);
  // With mutex_ held.
  void Report();

  const double burst_;
  const double per_second_;
  std::string what_;
  const Level level_;
  mutable std::mutex mutex_;
  double tokens_;
  Clock::time_point filled_;
  Clock::time_point reported_;
  std::uint64_t refused_ = 0;
};

}  // namespace network
