// The real client program and its real local server, driven like a person with xdotool on a
// display of the test's own.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "network/command_header.h"
#include "network/utils.h"
#include "tests/client/app/client_process.h"
#include "tests/client/app/scripted_server.h"
#include "tests/server/presence_holder_process.h"
#include "tests/server/server_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Screen positions of the default 800 x 600 window.
constexpr int kConnectX = 400, kConnectY = 340;  // the title's connect button
constexpr int kCancelX = 710, kCancelY = 545;    // the connecting screen's cancel button

// Everything a test needs for one client: its tree, its display, the running program.
struct Fixture {
  explicit Fixture(ClientTree::Options options = {}) : tree(options) {}
  void Start() { client = std::make_unique<ClientProcess>(tree, display); }
  ClientTree tree;
  VirtualDisplay display;
  std::unique_ptr<ClientProcess> client;
};

void ReachTitle(ClientProcess& client) {
  ASSERT_TRUE(client.WaitForLog("Screen: title", 60s)) << client.Log();
  ASSERT_NE(client.Window(), 0u);
  std::this_thread::sleep_for(500ms);
}

bool WaitForServerLog(const ClientTree& tree, const std::string& text,
                      std::chrono::milliseconds timeout = 20s) {
  return WaitForText([&] { return tree.ServerLog(); }, text, timeout);
}

TEST(ClientApp, EnterLogsInToTheLocalServerAndStaysLoggedIn) {
  Fixture f;
  f.Start();
  ASSERT_TRUE(f.client->WaitForLog("Screen: loading")) << f.client->Log();
  f.client->Window();
  f.client->Screenshot("loading");
  ReachTitle(*f.client);
  f.client->Screenshot("title");
  EXPECT_TRUE(f.client->WaitForLog("Starting Server..."));
  ASSERT_TRUE(WaitForServerLog(f.tree, "Active connection", 1ms) ||
              !f.tree.ServerLog().empty() || WaitForServerLog(f.tree, "start"))
      << "the local server wrote no log";
  EXPECT_EQ(f.tree.ServerLog().find("Stand-alone Mode"), std::string::npos);

  f.client->Key("Return");
  ASSERT_TRUE(f.client->WaitForLog("Screen: connecting")) << f.client->Log();
  ASSERT_TRUE(f.client->WaitForLog("Screen: world", 60s)) << f.client->Log();
  // The server saw the account data as the first encrypted command and keeps the session.
  ASSERT_TRUE(WaitForServerLog(f.tree, "Receive: 0x00000011")) << f.tree.ServerLog();
  std::this_thread::sleep_for(3s);
  f.client->Screenshot("world");
  EXPECT_EQ(f.tree.ServerLog().find("Closing the session"), std::string::npos) << f.tree.ServerLog();
  EXPECT_EQ(f.tree.ServerLog().find("Logout User"), std::string::npos) << f.tree.ServerLog();
  EXPECT_TRUE(f.client->Running());

  // SIGTERM ends the run in order: the account is saved and the local server stops.
  f.client->Signal(SIGTERM);
  ASSERT_EQ(f.client->WaitExit(20s), 0) << f.client->Log();
  EXPECT_TRUE(WaitForServerLog(f.tree, "stop server", 10s)) << f.tree.ServerLog();
  const std::string account = ReadWholeFile(f.tree.dir() / "account.xml");
  EXPECT_NE(account.find("<host>127.0.0.1</host>"), std::string::npos) << account;
}

TEST(ClientApp, ConnectButtonAndCancelGoBackToTheTitle) {
  // A server that accepts and then stays silent keeps the client connecting.
  ScriptedServer silent({}, ScriptedServer::Then::kWait);
  Fixture f;
  f.tree.WriteConfig("{\"port\": " + std::to_string(silent.port()) + ", \"udp_port\": @UDP_PORT@}");
  f.Start();
  ReachTitle(*f.client);
  f.client->ClickAt(kConnectX, kConnectY);
  ASSERT_TRUE(f.client->WaitForLog("Screen: connecting")) << f.client->Log();
  std::this_thread::sleep_for(1s);
  f.client->Screenshot("connecting");
  EXPECT_EQ(f.client->CountInLog("Connection status: 3"), 0u);
  f.client->ClickAt(kCancelX, kCancelY);
  ASSERT_TRUE(f.client->WaitForLog("Screen: title", 20s, 2)) << f.client->Log();
  std::this_thread::sleep_for(500ms);
  f.client->Screenshot("title_after_cancel");
}

// One failing connection per row: the status line the client logs, and a screenshot of the
// message.
struct FailureCase {
  const char* name;
  int status;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ClientAppFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ClientAppFailure, ShowsItsStatus) {
  const FailureCase& c = GetParam();
  std::unique_ptr<ScriptedServer> fake;
  std::unique_ptr<ServerProcess> server;
  Fixture f;
  uint16_t port = 0;
  const std::string name = c.name;
  if (name == "crowded") {
    server = std::make_unique<ServerProcess>(ServerProcess::Options{
        .config = "{\"port\": @PORT@, \"capacity\": 0}"});
    port = server->port();
  } else if (name == "stage_missing") {
    server = std::make_unique<ServerProcess>(ServerProcess::Options{
        .config = "{\"port\": @PORT@, \"stage\": \"stage:nowhere\"}"});
    port = server->port();
  } else if (name == "version") {
    fake = std::make_unique<ScriptedServer>(
        std::vector<ScriptedServer::Frame>{{network::CommandHeader::ClientVersionError,
                                        network::Utils::Serialize(uint32_t{2})}},
        ScriptedServer::Then::kWait);
    port = fake->port();
  } else if (name == "reset") {
    fake = std::make_unique<ScriptedServer>(std::vector<ScriptedServer::Frame>{}, ScriptedServer::Then::kReset);
    port = fake->port();
  } else if (name == "refused") {
    port = FindFreePort();
  } else if (name == "silent") {
    fake = std::make_unique<ScriptedServer>(std::vector<ScriptedServer::Frame>{}, ScriptedServer::Then::kWait);
    port = fake->port();
  }
  f.tree.WriteConfig("{\"port\": " + std::to_string(port) + ", \"udp_port\": @UDP_PORT@}");
  f.Start();
  ReachTitle(*f.client);
  f.client->Key("Return");
  const std::string line = "Connection status: " + std::to_string(c.status);
  ASSERT_TRUE(f.client->WaitForLog(line, 60s)) << f.client->Log();
  std::this_thread::sleep_for(700ms);
  f.client->Screenshot(std::string("status_") + c.name);
  EXPECT_TRUE(f.client->Running());
  EXPECT_EQ(f.client->CountInLog("Screen: world"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ClientAppFailure,
                         ::testing::Values(FailureCase{"crowded", 4}, FailureCase{"stage_missing", 5},
                                           FailureCase{"version", 6}, FailureCase{"reset", 3},
                                           FailureCase{"refused", 3}, FailureCase{"silent", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientApp, KilledClientStopsItsServerAndASecondStartIsRefused) {
  Fixture f;
  f.Start();
  ReachTitle(*f.client);
  ASSERT_TRUE(WaitForServerLog(f.tree, "Active connection: 0") ||
              !f.tree.ServerLog().empty());

  // A second start for the same user while the first runs ends at once with -1.
  {
    VirtualDisplay other_display;
    ClientProcess second(f.tree, other_display);
    const auto code = second.WaitExit(20s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 255);
  }
  EXPECT_TRUE(f.client->Running());

  f.client->Signal(SIGKILL);
  f.client->WaitExit(5s);
  EXPECT_TRUE(WaitForServerLog(f.tree, "stop server", 10s)) << f.tree.ServerLog();
}

TEST(ClientApp, StartsAgainRightAfterAnEnd) {
  Fixture f;
  f.Start();
  ReachTitle(*f.client);
  f.client->Signal(SIGTERM);
  ASSERT_EQ(f.client->WaitExit(20s), 0) << f.client->Log();
  // The presence object and the instance lock are both free at once.
  f.Start();
  ASSERT_TRUE(f.client->WaitForLog("Screen: title", 60s, 2)) << f.client->Log();
  EXPECT_TRUE(f.client->Running());
}

TEST(ClientApp, AHeldPresenceObjectEndsTheClientWithoutAServer) {
  Fixture f;
  PresenceHolder other(f.tree.runtime_dir().string());
  f.Start();
  const auto code = f.client->WaitExit(30s);
  ASSERT_TRUE(code.has_value()) << f.client->Log();
  EXPECT_EQ(*code, 1);
  EXPECT_NE(f.client->Log().find("already exists"), std::string::npos) << f.client->Log();
  EXPECT_EQ(f.client->CountInLog("Starting Server..."), 0u);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(f.tree.ServerLog().empty());
}

}  // namespace
