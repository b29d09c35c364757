// The real client program and its real local server, driven like a person with xdotool on a
// display of the test's own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

// True when a TCP connection to the loopback port is accepted (by the kernel: the listener
// may be stopped).
bool Listens(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return accepted;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// True when a server answers an information request on the loopback port (a datagram, so no
// session is made).
bool AnswersInformation(uint16_t port) {
  return AskUdp(port, "\xE0", 500ms).has_value();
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
  ASSERT_TRUE(WaitUntil([&] { return AnswersInformation(f.tree.port()); }, 30s))
      << "the local server does not answer:\n" << f.tree.ServerLog();

  f.client->Key("Return");
  ASSERT_TRUE(f.client->WaitForLog("Screen: connecting")) << f.client->Log();
  ASSERT_TRUE(f.client->WaitForLog("Screen: world", 60s)) << f.client->Log();
  // The server saw the account data as the first encrypted command and keeps the session.
  ASSERT_TRUE(WaitForServerLog(f.tree, "Receive: 0x00000011")) << f.tree.ServerLog();
  // Its start is logged whole by now: it runs as the client's server, not stand-alone.
  EXPECT_EQ(f.tree.ServerLog().find("Stand-alone Mode"), std::string::npos) << f.tree.ServerLog();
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

// The number of colours in a rectangle of a screenshot (ImageMagick), 0 when it cannot be read.
int ColoursIn(const VirtualDisplay& display, const fs::path& png, int x, int y, int w, int h) {
  std::string out;
  const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" +
                           std::to_string(y);
  if (display.Run({"convert", png.string(), "-crop", crop, "+repage", "-format", "%k", "info:"}, &out) != 0) {
    return 0;
  }
  return std::atoi(out.c_str());
}

// A host typed on the title screen that the account cannot store (U+FFFF is no XML character)
// is not swapped for the host stored before: the connecting screen shows the connection error,
// and the server of the old host sees no connection.
TEST(ClientApp, AHostThatCannotBeStoredShowsTheConnectionError) {
  ScriptedServer previous({}, ScriptedServer::Then::kWait);
  Fixture f;
  f.tree.WriteConfig("{\"port\": " + std::to_string(previous.port()) + ", \"udp_port\": @UDP_PORT@}");
  f.Start();
  // xdotool types U+FFFF through a key that it maps for the moment; a client that reads the
  // key late finds the mapping gone and gets nothing. Such a lost try is one that the client
  // did not even refuse: it is cancelled and the character typed again.
  constexpr int kTries = 8;
  int accepted_before = 0;
  bool typed = false;
  for (int attempt = 1; attempt <= kTries && !typed; ++attempt) {
    ASSERT_TRUE(f.client->WaitForLog("Screen: title", 60s, attempt)) << f.client->Log();
    ASSERT_NE(f.client->Window(), 0u);
    std::this_thread::sleep_for(500ms);
    accepted_before = previous.accepted();
    f.client->Key("End");
    f.client->Type("\xEF\xBF\xBF");  // behind the stored 127.0.0.1
    std::this_thread::sleep_for(500ms);
    f.client->Key("Return");
    ASSERT_TRUE(f.client->WaitForLog("Screen: connecting", 20s, attempt)) << f.client->Log();
    typed = f.client->WaitForLog("cannot be stored in the account", 3s, 1);
    if (!typed) {
      f.client->ClickAt(kCancelX, kCancelY);
      ASSERT_TRUE(f.client->WaitForLog("Screen: title", 20s, attempt + 1)) << f.client->Log();
    }
  }
  ASSERT_TRUE(typed) << "xdotool did not get U+FFFF into the host box in " << kTries << " tries";
  const size_t sessions_before = f.client->CountInLog("Starting a new session");
  ASSERT_TRUE(f.client->WaitForLog("Connection status: 3", 20s)) << f.client->Log();
  std::this_thread::sleep_for(1s);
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
  ScriptedServer fake({{network::CommandHeader::StageInfo, network::Utils::Serialize(name)}},
                      ScriptedServer::Then::kWait);
  Fixture f;
  f.tree.WriteConfig("{\"port\": " + std::to_string(fake.port()) + ", \"udp_port\": @UDP_PORT@}");
  f.Start();
  ReachTitle(*f.client);
  f.client->Key("Return");
  ASSERT_TRUE(f.client->WaitForLog("Connection status: 5", 60s)) << f.client->Log();
  std::this_thread::sleep_for(1s);
  const fs::path shot = f.client->Screenshot("long_stage_name");
  // The window (800 x 600) lies in the middle of the 1024 x 768 display. Its text starts at
  // (40, 40); below the first rows, left of the cancel button, only the background shows.
  const int left = (1024 - 800) / 2, top = (768 - 600) / 2;
  EXPECT_GT(ColoursIn(f.display, shot, left + 40, top + 40, 450, 40), 1) << "no message";
  EXPECT_EQ(ColoursIn(f.display, shot, left + 40, top + 120, 450, 400), 1) << "the message runs down the screen";
  EXPECT_TRUE(f.client->Running());
}

TEST(ClientApp, KilledClientStopsItsServerAndASecondStartIsRefused) {
  Fixture f;
  f.Start();
  ReachTitle(*f.client);
  ASSERT_TRUE(WaitUntil([&] { return AnswersInformation(f.tree.port()); }, 30s))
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
  EXPECT_TRUE(WaitForServerLog(f.tree, "stop server", 10s)) << f.tree.ServerLog();
}

TEST(ClientApp, AClientThatEndsInOrderEndsAndReapsItsServer) {
  Fixture f;
  f.Start();
  ReachTitle(*f.client);
  const pid_t server = f.client->LocalServerPid();
  ASSERT_GT(server, 0) << f.client->Log();
  ASSERT_TRUE(WaitUntil([&] { return Listens(f.tree.port()); }, 30s)) << f.tree.ServerLog();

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
  ASSERT_FALSE(Listens(f.tree.port())) << "the server had made its key before it was stopped";

  f.client->Signal(c.signal);
  const auto code = f.client->WaitExit(30s);
  // Past the watch's first look, which then finds the client gone before the key is made.
  if (c.signal == SIGKILL) std::this_thread::sleep_for(4500ms);
  ::kill(server, SIGCONT);
  ASSERT_TRUE(code.has_value()) << f.client->Log();
  EXPECT_EQ(*code, c.signal == SIGTERM ? 0 : -SIGKILL);
  if (c.signal == SIGTERM) {
    EXPECT_FALSE(ProcessExists(server)) << "the client did not reap its server";
    EXPECT_EQ(f.client->CountInLog("the local server did not end within 3 s"), 1u) << f.client->Log();
  }
  EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(server); }, 30s))
      << "the server runs on without its client:\n" << f.tree.ServerLog();
  EXPECT_EQ(f.tree.ServerLog().find("Stand-alone Mode"), std::string::npos) << f.tree.ServerLog();
}

INSTANTIATE_TEST_SUITE_P(Ends, ClientAppEarlyEnd,
                         ::testing::Values(EarlyEndCase{"in_order", SIGTERM},
                                           EarlyEndCase{"killed", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientApp, AStageWithAnEmptySkydomeShowsNoSkydome) {
  Fixture f;
  // The local server's stage, in the client's copy of the resources, names no skydome.
  const fs::path info = f.tree.dir() / "resources" / "models" / "ナギサ町" / "info.json";
  std::string text = ReadWholeFile(info);
  ReplaceAll(text, "\"skydome:入道雲のある風景\"", "\"\"");
  ASSERT_NE(text.find("\"skydome\": \"\""), std::string::npos) << text;
  std::ofstream(info, std::ios::binary | std::ios::trunc) << text;

  f.Start();
  ReachTitle(*f.client);
  f.client->Key("Return");
  ASSERT_TRUE(f.client->WaitForLog("Screen: world", 60s)) << f.client->Log();
  // The empty name was not looked up (it would stand for the first model of all).
  EXPECT_EQ(f.client->CountInLog("INFO: the stage \"stage:ナギサ町\" has no skydome"), 1u)
      << f.client->Log();
  std::this_thread::sleep_for(3s);
  const fs::path shot = f.client->Screenshot("world_without_skydome");
  // The top of the window, where the sky would be, shows the clear colour.
  std::string geometry;
  ASSERT_EQ(f.display.Xdo({"getwindowgeometry", "--shell", std::to_string(f.client->Window())},
                          &geometry), 0);
  int x = -1, y = -1, width = 0;
  std::istringstream lines(geometry);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("X=")) x = std::stoi(line.substr(2));
    if (line.starts_with("Y=")) y = std::stoi(line.substr(2));
    if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
  }
  ASSERT_GE(x, 0) << geometry;
  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{
           {width / 4, 40}, {width / 2, 10}, {width / 2, 40}, {width / 2, 70}, {3 * width / 4, 40}}) {
    std::string pixel;
    const std::string at = "p{" + std::to_string(x + dx) + "," + std::to_string(y + dy) + "}";
    f.display.Run({"convert", shot.string(), "-format",
                   "%[fx:round(255*" + at + ".r)],%[fx:round(255*" + at + ".g)],%[fx:round(255*" +
                       at + ".b)]",
                   "info:"},
                  &pixel);
    EXPECT_EQ(pixel, "0,0,0") << "at " << dx << ", " << dy << " in the window; see " << shot;
  }
  EXPECT_EQ(f.client->CountInLog("ERROR"), 0u) << f.client->Log();
  EXPECT_TRUE(f.client->Running());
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
