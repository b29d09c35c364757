// The real client program and its real local server, driven like a person with xdotool on a
// display of the test's own.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "network/command_header.h"
#include "network/serializer.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/connect_screen.h"
#include "tests/support/client/mini_map_status.h"
#include "tests/support/client/scripted_server.h"
#include "tests/support/client/title_screen.h"
#include "tests/support/server/presence_holder_process.h"
#include "tests/support/server/server_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Screen positions of the default 800 x 600 window.
constexpr int kConnectX = 400, kConnectY = 340;  // the title's connect button

using Fixture = ClientFixture;

TEST(ClientApp, EnterLogsInToTheLocalServerAndStaysLoggedIn) {
  Fixture f;
  f.Start();
  ASSERT_TRUE(f.client->WaitForLog("Screen: loading")) << f.client->Log();
  f.client->Window();
  f.client->Screenshot("loading");
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  f.client->Screenshot("title");
  EXPECT_TRUE(f.client->WaitForLog("Starting Server..."));
  ASSERT_TRUE(WaitUntil([&] { return AskInfo(f.tree.port(), 500ms).has_value(); }, 30s))
      << "the local server does not answer:\n" << f.tree.ServerLog();

  f.client->Key("Return");
  ASSERT_TRUE(f.client->WaitForLog("Screen: connecting")) << f.client->Log();
  ASSERT_TRUE(WaitForWorldFrame(*f.client)) << f.client->Log();
  // The server saw the account data as the first encrypted command and keeps the session.
  ASSERT_TRUE(f.tree.WaitForServerLog("Receive: 0x00000011")) << f.tree.ServerLog();
  // Its start is logged whole by now: it runs as the client's server, not stand-alone.
  EXPECT_EQ(f.tree.ServerLog().find("Stand-alone Mode"), std::string::npos) << f.tree.ServerLog();
  // Online, and everything the world loads drawn.
  EXPECT_TRUE(WaitForWindow(*f.client, [](const PngPixels& shot) { return ShowsStatus(shot, kOnlineStatus); }))
      << "the mini map does not show the client online";
  EXPECT_TRUE(WaitForStillWindow(*f.client)) << "the world does not settle";
  f.client->Screenshot("world");
  EXPECT_EQ(f.tree.ServerLog().find("Closing the session"), std::string::npos) << f.tree.ServerLog();
  EXPECT_EQ(f.tree.ServerLog().find("Logout User"), std::string::npos) << f.tree.ServerLog();
  EXPECT_TRUE(f.client->Running());

  // SIGTERM ends the run in order: the account is saved and the local server stops.
  f.client->Signal(SIGTERM);
  ASSERT_EQ(f.client->WaitExit(20s), 0) << f.client->Log();
  EXPECT_TRUE(f.tree.WaitForServerLog("stop server", 10s)) << f.tree.ServerLog();
  const std::string account = ReadWholeFile(f.tree.dir() / "account.xml");
  EXPECT_NE(account.find("<host>127.0.0.1</host>"), std::string::npos) << account;
}

TEST(ClientApp, ConnectButtonAndCancelGoBackToTheTitle) {
  // A server that accepts and then stays silent keeps the client connecting.
  ScriptedServer silent({}, ScriptedServer::Then::kWait);
  Fixture f;
  f.tree.UseServer(silent.port());
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  f.client->ClickAt(kConnectX, kConnectY);
  ASSERT_TRUE(f.client->WaitForLog("Screen: connecting")) << f.client->Log();
  EXPECT_TRUE(WaitForWindow(*f.client, ShowsConnecting)) << "the connecting screen does not show";
  f.client->Screenshot("connecting");
  EXPECT_EQ(f.client->CountInLog("Connection status: 3"), 0u);
  f.client->ClickAt(kCancelX, kCancelY);
  ASSERT_TRUE(f.client->WaitForLog("Screen: title", 20s, 2)) << f.client->Log();
  EXPECT_TRUE(WaitForWindow(*f.client, ShowsTitle)) << "the title screen does not show";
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
                                        network::serializer::Serialize(uint32_t{2})}},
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
  f.tree.UseServer(port);
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  f.client->Key("Return");
  const std::string line = "Connection status: " + std::to_string(c.status);
  ASSERT_TRUE(f.client->WaitForLog(line, 60s)) << f.client->Log();
  EXPECT_TRUE(WaitForWindow(*f.client, ShowsConnectionError)) << "no error message shows";
  f.client->Screenshot(std::string("status_") + c.name);
  EXPECT_TRUE(f.client->Running());
  EXPECT_EQ(f.client->CountInLog("Screen: world"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ClientAppFailure,
                         ::testing::Values(FailureCase{"crowded", 4}, FailureCase{"stage_missing", 5},
                                           FailureCase{"version", 6}, FailureCase{"reset", 3},
                                           FailureCase{"refused", 3}, FailureCase{"silent", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A host typed on the title screen that the account cannot store (U+FFFF is no XML character)
// is not swapped for the host stored before: the connecting screen shows the connection error,
// and the server of the old host sees no connection.
TEST(ClientApp, AHostThatCannotBeStoredShowsTheConnectionError) {
  ScriptedServer previous({}, ScriptedServer::Then::kWait);
  Fixture f;
  f.tree.UseServer(previous.port());
  // U+FFFF gets a key of its own before the client starts, so the client knows it when the
  // press comes, however late it reads it.
  ASSERT_TRUE(f.display.MapKeysym("UFFFF"));
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  const int accepted_before = previous.accepted();
  const size_t sessions_before = f.client->CountInLog("Starting a new session");
  f.client->Key("End");
  f.client->Key("UFFFF");  // behind the stored 127.0.0.1
  std::this_thread::sleep_for(500ms);
  f.client->Key("Return");
  ASSERT_TRUE(f.client->WaitForLog("Screen: connecting", 20s)) << f.client->Log();
  ASSERT_TRUE(f.client->WaitForLog("cannot be stored in the account", 20s)) << f.client->Log();
  ASSERT_TRUE(f.client->WaitForLog("Connection status: 3", 20s)) << f.client->Log();
  EXPECT_TRUE(WaitForWindow(*f.client, ShowsConnectionError)) << "no error message shows";
  f.client->Screenshot("refused_host");
  EXPECT_EQ(previous.accepted(), accepted_before);
  EXPECT_EQ(f.client->CountInLog("Starting a new session"), sessions_before) << f.client->Log();
  EXPECT_TRUE(f.client->Running());

  // The account keeps the host stored before.
  f.client->Signal(SIGTERM);
  ASSERT_EQ(f.client->WaitExit(20s), 0) << f.client->Log();
  const std::string account = ReadWholeFile(f.tree.dir() / "account.xml");
  EXPECT_NE(account.find("<host>127.0.0.1</host>"), std::string::npos) << account;
  EXPECT_EQ(previous.accepted(), accepted_before);
}

// A server that names a missing stage of 20,000 characters: the message shows the name cut to
// a length that fits, and the rest of the screen stays clear.
TEST(ClientApp, ALongStageNameIsCutInTheMessage) {
  std::string name;
  for (int i = 0; i < 20000; ++i) name += "\xE3\x81\x82";  // あ
  ScriptedServer fake({{network::CommandHeader::StageInfo, network::serializer::Serialize(name)}},
                      ScriptedServer::Then::kWait);
  Fixture f;
  f.tree.UseServer(fake.port());
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  f.client->Key("Return");
  ASSERT_TRUE(f.client->WaitForLog("Connection status: 5", 60s)) << f.client->Log();
  // The whole message is drawn in the frame that first shows it.
  ASSERT_TRUE(WaitForWindow(*f.client, ShowsConnectionError)) << "no message";
  const PngPixels shot = f.client->WindowShot("long_stage_name");
  EXPECT_EQ(shot.CountNear(kBelowTheMessage, kScreenBackground), kBelowTheMessage.Area())
      << "the message runs down the screen";
  EXPECT_TRUE(f.client->Running());
}

TEST(ClientApp, KilledClientStopsItsServerAndASecondStartIsRefused) {
  Fixture f;
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  ASSERT_TRUE(WaitUntil([&] { return AskInfo(f.tree.port(), 500ms).has_value(); }, 30s))
      << "the local server does not answer:\n" << f.tree.ServerLog();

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
  EXPECT_TRUE(f.tree.WaitForServerLog("stop server", 10s)) << f.tree.ServerLog();
}

TEST(ClientApp, AClientThatEndsInOrderEndsAndReapsItsServer) {
  Fixture f;
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  const pid_t server = f.client->LocalServerPid();
  ASSERT_GT(server, 0) << f.client->Log();
  ASSERT_TRUE(WaitUntil([&] { return AcceptsTcp(f.tree.port()); }, 30s)) << f.tree.ServerLog();

  f.client->Signal(SIGTERM);
  ASSERT_EQ(f.client->WaitExit(20s), 0) << f.client->Log();
  // Ended and reaped before the client's own end: not even a zombie is left.
  EXPECT_FALSE(ProcessExists(server)) << f.tree.ServerLog();
  // It ended in order on SIGTERM.
  EXPECT_TRUE(f.tree.ServerLog().ends_with("INFO: stop server\n")) << f.tree.ServerLog();
  EXPECT_EQ(f.client->CountInLog("did not end"), 0u) << f.client->Log();
}

// A client that ends while its local server still makes its key pair leaves no server behind.
// The server is frozen (SIGSTOP) right after its banner, before it listens, so that the client's
// end falls into the key generation; it is let go once the client is gone. Ended in order, the
// client ends and reaps the server itself (killing it, as a frozen server does not answer
// SIGTERM); killed, it leaves the server to its watch, which finds the client gone.
struct EarlyEndCase {
  const char* name;
  int signal;
  int exit_code;
  // The client ends and reaps its server itself (rather than leaving it to the server's watch).
  bool reaps_its_server;
  // How long the server stays frozen after the client's end: a killed client's server is let
  // go past its watch's first look, which then finds the client gone before the key is made.
  std::chrono::milliseconds frozen_after_end;
};

void PrintTo(const EarlyEndCase& c, std::ostream* out) { *out << c.name; }

class ClientAppEarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {};

TEST_P(ClientAppEarlyEnd, LeavesNoServerWhileItMakesItsKey) {
  const EarlyEndCase& c = GetParam();
  Fixture f;
  f.Start();
  const pid_t server = f.client->LocalServerPid();
  ASSERT_GT(server, 0) << f.client->Log();
  const auto banner_written = [&] {
    return f.tree.ServerLog().find("Quoril Quoril Online Server") != std::string::npos;
  };
  ASSERT_TRUE(WaitUntil(banner_written, 30s)) << f.tree.ServerLog();
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  ASSERT_FALSE(AcceptsTcp(f.tree.port())) << "the server had made its key before it was stopped";

  f.client->Signal(c.signal);
  const auto code = f.client->WaitExit(30s);
  std::this_thread::sleep_for(c.frozen_after_end);
  ::kill(server, SIGCONT);
  ASSERT_TRUE(code.has_value()) << f.client->Log();
  EXPECT_EQ(*code, c.exit_code);
  if (c.reaps_its_server) {
    EXPECT_FALSE(ProcessExists(server)) << "the client did not reap its server";
    EXPECT_EQ(f.client->CountInLog("the local server did not end within 3 s"), 1u) << f.client->Log();
  }
  EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(server); }, 30s))
      << "the server runs on without its client:\n" << f.tree.ServerLog();
  EXPECT_EQ(f.tree.ServerLog().find("Stand-alone Mode"), std::string::npos) << f.tree.ServerLog();
}

INSTANTIATE_TEST_SUITE_P(Ends, ClientAppEarlyEnd,
                         ::testing::Values(EarlyEndCase{"in_order", SIGTERM, 0, true, 0ms},
                                           EarlyEndCase{"killed", SIGKILL, -SIGKILL, false, 4500ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientApp, AStageWithAnEmptySkydomeShowsNoSkydome) {
  Fixture f;
  // The local server's stage, in the client's copy of the resources, names no skydome.
  const std::string text = f.tree.EditStageInfo("\"skydome:入道雲のある風景\"", "\"\"");
  ASSERT_NE(text.find("\"skydome\": \"\""), std::string::npos) << text;

  f.Start();
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  // The empty name was not looked up (it would stand for the first model of all).
  EXPECT_EQ(f.client->CountInLog("INFO: the stage \"stage:ナギサ町\" has no skydome"), 1u)
      << f.client->Log();
  // Everything the stage brings has been drawn once the window holds still.
  ASSERT_TRUE(WaitForStillWindow(*f.client)) << "the world does not settle";
  f.client->Screenshot("world_without_skydome");
  // The top of the window, where the sky would be, shows the clear colour.
  const PngPixels shot = f.client->WindowShot("world_without_skydome_window");
  const int width = shot.width();
  ASSERT_GT(width, 0);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{
           {width / 4, 40}, {width / 2, 10}, {width / 2, 40}, {width / 2, 70}, {3 * width / 4, 40}}) {
    EXPECT_EQ(ToString(shot.At(x, y)), ToString(Rgb{0, 0, 0})) << "at " << x << ", " << y << " in the window";
  }
  EXPECT_EQ(f.client->CountInLog("ERROR"), 0u) << f.client->Log();
  EXPECT_TRUE(f.client->Running());
}

TEST(ClientApp, StartsAgainRightAfterAnEnd) {
  Fixture f;
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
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
