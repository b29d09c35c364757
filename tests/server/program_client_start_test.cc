// Whether a server belongs to a client: a server that a client starts (through the client's own
// launch code) ends with its client at whatever moment of its start the client dies, and a server
// started by hand runs on its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "common/start_mark.h"
#include "tests/support/server/local_server_starter_process.h"
#include "tests/support/server/presence_holder_process.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/stopped_for_its_client.h"
#include "tests/support/server/test_client.h"

namespace {

constexpr char kClientGone[] = "INFO: The client that started this server is gone: stop server";

std::string LastLine(const std::string& text) {
  std::istringstream in(text);
  std::string last;
  for (std::string line; std::getline(in, line);) last = line;
  return last;
}

// Sets a variable of this process's environment (the servers the test starts inherit it) and
// takes it out again when it goes; nothing: the variable is not there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

// The client is killed at every moment of its server's start: as soon as the server process
// exists, while the program loads and looks for its client, while it makes its key pair, and once
// it serves. Each time the server ends in order, never taking itself for a stand-alone server.
// One case for each delay, each under its own time limit.
class KilledClient : public ::testing::TestWithParam<int> {};

TEST_P(KilledClient, TheServerItStartedEndsInOrder) {
  const int delay = GetParam();
  LocalServerStarter client;
  ASSERT_GT(client.server_pid(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  client.KillClient();
  // The key pair comes before the server can stop, and takes seconds on a loaded machine.
  const std::optional<int> code = client.WaitServerExit(60s);
  ExpectStoppedForItsClient(code, client.ServerLog(), "stop server");
}

INSTANTIATE_TEST_SUITE_P(ServerStartedByClient, KilledClient,
                         ::testing::Values(0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000),
                         [](const auto& info) { return std::to_string(info.param) + "ms_after_its_start"; });

// While its client runs, the server it started serves and is watched; it stops once the client
// is killed.
TEST(ServerStartedByClient, ServesWhileItsClientRuns) {
  LocalServerStarter client;
  ASSERT_GT(client.server_pid(), 0);
  std::optional<std::string> info;
  ASSERT_TRUE(WaitUntil([&] { return (info = AskInfo(client.port(), 100ms)).has_value(); }, 60s))
      << client.ServerLog();
  TestClient user(client.port());
  user.Login(ClientKeyAt(0));
  const std::string log = client.ServerLog();
  EXPECT_EQ(log.find("Stand-alone Mode"), std::string::npos) << log;
  EXPECT_EQ(log.find(kClientGone), std::string::npos) << log;

  client.KillClient();
  const std::optional<int> code = client.WaitServerExit(30s);
  ExpectStoppedForItsClient(code, client.ServerLog());
}

// The start mark in the environment of a server started without the client's launch code: only
// the client's own value with no client there makes the server stop; anything else leaves the
// server as it would be without the mark.
TEST(ServerStartMark, OnlyTheClientsMarkWithoutItsClientStopsTheServer) {
  struct Case {
    const char* what;
    std::optional<std::string> mark;
    bool client_holds_presence;
    bool stops;
    bool stand_alone;
    bool mark_refused;
  };
  const Case cases[] = {
      {"started by hand", std::nullopt, false, false, true, false},
      {"a foreign value", "yes", false, false, true, true},
      {"an empty value", "", false, false, true, true},
      {"the client's mark and the client is gone", presence::kStartMarkValue, false, true, false,
       false},
      {"the client's mark and the client runs", presence::kStartMarkValue, true, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir runtime("runtime");
    std::optional<PresenceHolder> holder;
    if (c.client_holds_presence) holder.emplace(runtime.path().string());
    const ScopedVariable mark(presence::kStartMarkVariable, c.mark);
    ServerProcess::Options options;
    options.runtime_dir = runtime.path().string();
    options.wait_ready = !c.stops;
    ServerProcess server(options);
    if (c.stops) {
      const std::optional<int> code = server.WaitExit(30s);
      ASSERT_TRUE(code) << server.Log();
      EXPECT_EQ(*code, 0);
      EXPECT_TRUE(LastLine(server.Log()).ends_with(kClientGone)) << server.Log();
      // It stopped before it made its key pair or opened its port.
      EXPECT_FALSE(server.Accepts());
    } else {
      // It serves: the constructor waited for its information reply.
      TestClient client(server.port());
      client.Expect(network::CommandHeader::FingerprintRequest);
      EXPECT_EQ(server.CountInLog(kClientGone), 0u) << server.Log();
    }
    EXPECT_EQ(server.CountInLog("INFO: Stand-alone Mode"), c.stand_alone ? 1u : 0u) << server.Log();
    EXPECT_EQ(server.CountInLog(std::string("ERROR: ") + presence::kStartMarkVariable +
                                " holds a value that no client sets"),
              c.mark_refused ? 1u : 0u)
        << server.Log();
  }
}

}  // namespace
