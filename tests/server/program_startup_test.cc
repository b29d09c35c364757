// The server program as a whole: start-up, configuration, log, stop, the watch on its client and
// the UDP information reply.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "common/json_reader.h"
#include "common/presence_mapping.h"
#include "tests/support/deadline.h"
#include "tests/support/deep_json.h"
#include "tests/support/flat_json.h"
#include "tests/support/server/presence_holder_process.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/stopped_for_its_client.h"
#include "tests/support/server/test_client.h"

extern char** environ;

namespace {

const std::string kDefaultStage = "stage:\xE3\x83\x8A\xE3\x82\xAE\xE3\x82\xB5\xE7\x94\xBA";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::optional<std::string> Ask(uint16_t port, const std::string& datagram,
                               std::chrono::milliseconds timeout = 1s) {
  return AskUdp(port, datagram, timeout);
}

// The tests that run a server on the default port take it in turn: the test processes run side
// by side, and a datagram to that port would otherwise reach another test's server.
class DefaultPortTurn {
 public:
  DefaultPortTurn() : fd_(open("/tmp/qqo-tests-port-39390.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~DefaultPortTurn() {
    if (fd_ >= 0) close(fd_);
  }
  DefaultPortTurn(const DefaultPortTurn&) = delete;
  DefaultPortTurn& operator=(const DefaultPortTurn&) = delete;

 private:
  int fd_;
};

TEST(ServerProgram, RunsWithDefaultsWithoutConfigFile) {
  DefaultPortTurn turn;
  ServerProcess::Options options;
  options.config.reset();
  options.port = 39390;
  std::unique_ptr<ServerProcess> server;
  try {
    server = std::make_unique<ServerProcess>(options);
  } catch (const std::exception& e) {
    if (std::string(e.what()).find("bind: ") != std::string::npos) {
      GTEST_SKIP() << "port 39390 is in use on this machine";
    }
    throw;
  }
  EXPECT_EQ(server->QueryInfo(),
            "{\"nam\":\"QQO Server\",\"ver\":\"0.1.5\",\"cnt\":0,\"cap\":20,\"stg\":\"" +
                kDefaultStage + "\"}");
  TestClient client(39390);
  client.Expect(network::CommandHeader::FingerprintRequest);
}

// A config.json that the reader refuses, nested 300,000 deep or a flat array one byte past the
// size bound (the reader takes no more of any file, so a longer one shows the same), is no
// configuration: the server runs with every default, as
// without a file, and says nothing about it (port 39390, so the part that talks to it needs that
// port free).
TEST(ServerProgram, RefusedConfigFilesGiveTheDefaults) {
  struct Case {
    const char* what;
    std::string config;
  };
  const Case cases[] = {
      {"nested 300,000 deep", R"({"server_name": "Deep", "capacity": 3, "x": )" + deep_json::Arrays(300000) + "}"},
      {"a flat array one byte past the bound",
       flat_json::FlatArrayObject(kMaxJsonBytes + 1, R"("server_name": "Huge", "capacity": 3, )")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DefaultPortTurn turn;
    ServerProcess::Options options;
    options.config = c.config;
    options.port = 39390;
    options.wait_ready = false;
    ServerProcess server(options);
    ASSERT_TRUE(server.WaitForLog("Stand-alone Mode", 30s)) << server.Log();
    std::optional<std::string> info;
    const Deadline deadline(30s);
    while (!info && server.Running() && !deadline.Passed()) {
      info = server.QueryInfo(100ms);
    }
    if (!info) {
      // Someone else holds the default port: the server still ended in order, not by a signal.
      ASSERT_NE(server.Log().find("ERROR: bind: "), std::string::npos) << server.Log();
      const std::optional<int> code = server.WaitExit(30s);
      ASSERT_TRUE(code);
      EXPECT_NE(*code, -1);
      GTEST_SKIP() << "port 39390 is in use on this machine";
    }
    EXPECT_EQ(*info, "{\"nam\":\"QQO Server\",\"ver\":\"0.1.5\",\"cnt\":0,\"cap\":20,\"stg\":\"" +
                         kDefaultStage + "\"}");
    TestClient client(39390);
    client.Expect(network::CommandHeader::FingerprintRequest);
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(server.CountInLog("ERROR: "), 0u) << server.Log();
  }
}

TEST(ServerProgram, LogsBannerStandAloneAndWellFormedLines) {
  ServerProcess server;
  TestClient client(server.port());
  client.Expect(network::CommandHeader::FingerprintRequest);
  ASSERT_TRUE(server.WaitForLog("Active connection: 1"));
  server.Signal(SIGTERM);
  ASSERT_EQ(server.WaitExit(5s), 0);

  EXPECT_TRUE(std::regex_match(server.LogFileName(),
                               std::regex(R"(log_\d{4}-\d\d-\d\dT\d\d_\d\d_\d\d\.txt)")))
      << server.LogFileName();
  const std::vector<std::string> lines = Lines(server.Log());
  ASSERT_GE(lines.size(), 4u);
  const std::regex line_form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d>  (INFO|ERROR): .*)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, line_form)) << line;
  EXPECT_TRUE(lines[0].ends_with(">  INFO: Quoril Quoril Online Server 0.1.5 Build 12"));
  EXPECT_TRUE(lines[1].ends_with(">  INFO: Stand-alone Mode"));
  EXPECT_TRUE(lines.back().ends_with(">  INFO: stop server"));
  // Standard output gets the same lines.
  EXPECT_EQ(server.Stdout(), server.Log());
}

TEST(ServerProgram, FailedBindIsAnErrorWithNonZeroExit) {
  // Another program holds the TCP port.
  const uint16_t port = FindFreePort();
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  ServerProcess::Options options;
  options.port = port;
  options.wait_ready = false;
  ServerProcess server(options);
  const std::optional<int> code = server.WaitExit(30s);
  ::close(holder);
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
  const std::string log = server.Log();
  const size_t error = log.find("ERROR: bind: ");
  ASSERT_NE(error, std::string::npos) << log;
  EXPECT_NE(log.find("INFO: Stop Server", error), std::string::npos) << log;
}

// How soon it stops is a figure of bench/server_stop.
TEST(ServerProgram, StopsInOrderAfterItsClientIsKilled) {
  const TempDir runtime("runtime");
  PresenceHolder client(runtime.path().string());
  ServerProcess::Options options;
  options.runtime_dir = runtime.path().string();
  // The watch opens the presence file at each look: every open of it shows here.
  const int opens = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(opens, 0);
  const std::string presence = (runtime.path() / presence::kServerWithClient).string();
  ASSERT_GE(::inotify_add_watch(opens, presence.c_str(), IN_OPEN), 0) << presence;
  ServerProcess server(options);
  ASSERT_TRUE(server.QueryInfo(kGenerousWait)) << "the server does not serve:\n" << server.Log();
  // The kill falls after a look of the watch made while the server serves: the watch notices a
  // client that ended while it watches, not only one gone at its start.
  alignas(inotify_event) char events[4096];
  while (::read(opens, events, sizeof events) > 0) {
  }
  pollfd look{opens, POLLIN, 0};
  const int looked = ::poll(&look, 1, static_cast<int>(kGenerousWait.count()));
  ::close(opens);
  ASSERT_EQ(looked, 1) << "the watch never looked at its client:\n" << server.Log();
  ASSERT_TRUE(server.Running()) << server.Log();

  client.Kill();
  const std::optional<int> code = server.WaitExit(kGenerousWait);
  ExpectStoppedForItsClient(code, server.Log());
}

TEST(ServerProgram, StopsWhenItsClientIsKilledWhileItMakesItsKey) {
  const TempDir runtime("runtime");
  auto client = std::make_unique<PresenceHolder>(runtime.path().string());
  ServerProcess::Options options;
  options.runtime_dir = runtime.path().string();
  options.wait_ready = false;
  ServerProcess server(options);
  // The banner comes before the key pair, which takes a good part of a second.
  ASSERT_TRUE(server.WaitForLog("Quoril Quoril Online Server", 30s)) << server.Log();
  client.reset();

  const std::optional<int> code = server.WaitExit(30s);
  ExpectStoppedForItsClient(code, server.Log());
}

TEST(ServerProgram, InformationReplyHoldsEscapedTextsAndCounts) {
  ServerProcess::Options options;
  // A name with a quote, a backslash and a control character; a non-ASCII stage.
  options.config = R"({"port": @PORT@, "capacity": 7, "server_name": "Q\"uo\\te\u0001",)"
                   R"( "stage": "stage:\u30ca"})";
  ServerProcess server(options);
  const std::string head = R"({"nam":"Q\"uo\\te\u0001","ver":"0.1.5","cnt":)";
  const std::string tail = ",\"cap\":7,\"stg\":\"stage:\xE3\x83\x8A\"}";
  EXPECT_EQ(Ask(server.port(), "\xE0"), head + "0" + tail);

  TestClient first(server.port());
  TestClient second(server.port());
  first.Expect(network::CommandHeader::FingerprintRequest);
  second.Expect(network::CommandHeader::FingerprintRequest);
  // Bytes behind the first one are not read.
  EXPECT_EQ(Ask(server.port(), "\xE0\x01\x02\x03\x04\x05\x06\x07"), head + "2" + tail);
  // Not a request: no answer, and later requests are still answered.
  EXPECT_EQ(Ask(server.port(), "\xE1", 300ms), std::nullopt);
  EXPECT_EQ(Ask(server.port(), std::string(), 300ms), std::nullopt);
  first.Disconnect();
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000001"));
  EXPECT_EQ(Ask(server.port(), "\xE0"), head + "1" + tail);
}

}  // namespace
