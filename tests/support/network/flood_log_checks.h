#pragma once
// The shared checks on the log of one connection flooded with pieces that it drops, on either
// end: its first errors are logged as they come, then one notice says that no more are, and
// their count comes when the connection ends; the whole stays within a few kilobytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "network/connection_log_limit.h"
#include "tests/support/count_occurrences.h"

// What a connection from 127.0.0.1 has logged (`grown`) while it lasted: the error `line` of
// its first pieces and the notice after them, within `bound` bytes.
inline void ExpectFirstErrorsThenTheNotice(const std::string& grown, const std::string& line, size_t bound) {
  EXPECT_EQ(CountOccurrences(grown, line), network::ConnectionLogLimit::kLoggedLines) << grown.substr(0, 4096);
  EXPECT_EQ(CountOccurrences(grown, "ERROR: Further errors of the connection of 127.0.0.1 are not logged"), 1u)
      << grown.substr(0, 4096);
  EXPECT_LT(grown.size(), bound);
}

// What it has logged once it ended, after `count` such pieces: one line with the count of those
// not logged, and still within `bound` bytes all in all.
inline void ExpectTheCountOfTheRest(const std::string& grown, size_t count, size_t bound) {
  const std::string rest = std::to_string(count - network::ConnectionLogLimit::kLoggedLines) +
                           " errors of the connection of 127.0.0.1 were not logged\n";
  EXPECT_EQ(CountOccurrences(grown, "ERROR: " + rest), 1u) << grown.substr(0, 8192);
  EXPECT_LT(grown.size(), bound);
}
