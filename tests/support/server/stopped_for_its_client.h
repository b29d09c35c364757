#pragma once
// The shared check on a server that a client started once that client is gone.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

// The server ended in time (`code` holds its exit code) with 0, in order: it never took itself
// for a stand-alone server, and its log's last line ends with `last` ("INFO: stop server" for
// a server that served; a server stopped at its start by the start mark's check ends with
// the line that says its client is gone, which ends with "stop server" too).
inline void ExpectStoppedForItsClient(const std::optional<int>& code, const std::string& log,
                                      const std::string& last = "INFO: stop server") {
  ASSERT_TRUE(code.has_value()) << "the server runs on without its client:\n" << log;
  EXPECT_EQ(*code, 0) << log;
  EXPECT_EQ(log.find("Stand-alone Mode"), std::string::npos) << log;
  std::istringstream in(log);
  std::string last_line;
  for (std::string line; std::getline(in, line);) last_line = line;
  EXPECT_TRUE(last_line.ends_with(last)) << log;
}
