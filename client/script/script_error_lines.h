#pragma once
// The bound on the error lines of one script environment's scripts (uncaught exceptions, failed
// runs, calls stopped by the time limit): a burst of kBurst, then kLinesPerSecond; the count of
// those not written is logged in front of the next one that is (at most once a second) and when
// the environment goes (Flush). A timer that throws at every tick costs about two lines a second.
//
// Threads: any.
#include <string>

#include "common/log_rate_bucket.h"
#include "common/logger.h"

class ScriptErrorLines {
 public:
  // A burst for a script that fails in many places at once (a broken main.js, a handler that
  // throws for every player), then one a second.
  static constexpr double kBurst = 50;
  static constexpr double kLinesPerSecond = 1;

  // `owner` names the environment in the count line ("Card chat").
  explicit ScriptErrorLines(const std::string& owner);
  ScriptErrorLines(const ScriptErrorLines&) = delete;
  ScriptErrorLines& operator=(const ScriptErrorLines&) = delete;

  // Takes a token for one line: true when it may be written.
  bool Take() { return bucket_.Take(); }
  // Logger::Error with the arguments when the bound lets the line through.
  template <class Format, class... Args>
  void Write(const Format& format, const Args&... args) {
    if (Take()) Logger::Error(format, args...);
  }
  // Writes the count of the lines not written and not reported yet: for the environment's end.
  void Flush() { bucket_.Flush(); }

 private:
  LogRateBucket bucket_;
};
