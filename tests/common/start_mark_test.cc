#include "common/start_mark.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using presence::StartMark;

const std::string kMarkEntry = "QQO_STARTED_BY_CLIENT=1";

// The client's environment may hold a mark of its own (a foreign one, or one inherited from a
// process that went wrong); the server must see exactly the client's mark, since the first entry
// of a name is the one a program reads.
TEST(StartMark, TheServersEnvironmentHoldsTheMarkOnceAndEverythingElseUnchanged) {
  struct Case {
    std::vector<std::string> client;
    std::vector<std::string> server;  // before the mark, which comes last
  };
  const Case cases[] = {
      {{}, {}},
      {{"PATH=/bin", "HOME=/root"}, {"PATH=/bin", "HOME=/root"}},
      {{"QQO_STARTED_BY_CLIENT=yes", "PATH=/bin"}, {"PATH=/bin"}},
      {{"PATH=/bin", "QQO_STARTED_BY_CLIENT=1", "QQO_STARTED_BY_CLIENT="}, {"PATH=/bin"}},
      {{"QQO_STARTED_BY_CLIENT", "QQO_STARTED_BY_CLIENTS=1", "XQQO_STARTED_BY_CLIENT=1"},
       {"QQO_STARTED_BY_CLIENTS=1", "XQQO_STARTED_BY_CLIENT=1"}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> entries;
    for (const std::string& entry : c.client) entries.push_back(entry.c_str());
    entries.push_back(nullptr);
    std::vector<std::string> expected = c.server;
    expected.push_back(kMarkEntry);
    EXPECT_EQ(presence::EnvironmentWithStartMark(entries.data()), expected)
        << ::testing::PrintToString(c.client);
  }
}

TEST(StartMark, OnlyTheClientsValueIsAMarkAndTakingItRemovesIt) {
  struct Case {
    std::optional<std::string> value;
    StartMark mark;
  };
  const Case cases[] = {
      {std::nullopt, StartMark::kNone},
      {presence::kStartMarkValue, StartMark::kClient},
      {"", StartMark::kForeign},
      {"yes", StartMark::kForeign},
      {std::string(presence::kStartMarkValue) + " ", StartMark::kForeign},
      {"0", StartMark::kForeign},
  };
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv(presence::kStartMarkVariable, c.value->c_str(), 1);
    } else {
      ::unsetenv(presence::kStartMarkVariable);
    }
    EXPECT_EQ(presence::TakeStartMark(), c.mark) << c.value.value_or("(unset)");
    EXPECT_EQ(std::getenv(presence::kStartMarkVariable), nullptr) << c.value.value_or("(unset)");
    EXPECT_EQ(presence::TakeStartMark(), StartMark::kNone) << c.value.value_or("(unset)");
  }
}

}  // namespace
