// The client's own server that does not come up: its program is missing, its port is taken by
// someone else, or it dies right after its start. The client shows the connection error on the
// connecting screen, runs on, and once a server does listen on that port it connects there from
// a new title screen, as a person would retry.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/client/client_process.h"
#include "tests/support/client/connect_screen.h"
#include "tests/support/client/title_screen.h"
#include "tests/support/server/server_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;


// Holds a TCP and a UDP socket bound to the loopback port, neither listening: the port is taken
// for a server, and a connection to it is refused.
class TakenPort {
 public:
  explicit TakenPort(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bound_ = ::bind(tcp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             ::bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~TakenPort() { Release(); }
  bool bound() const { return bound_; }
  void Release() {
    if (tcp_ >= 0) ::close(tcp_);
    if (udp_ >= 0) ::close(udp_);
    tcp_ = udp_ = -1;
  }

 private:
  int tcp_ = -1;
  int udp_ = -1;
  bool bound_ = false;
};

struct FailureCase {
  const char* name;
  // Puts the real server program under ./server.
  bool with_server;
  // A program of its own under ./server/server instead (a shell script), when not empty.
  const char* stand_in;
  bool port_taken;
  // True once the failure has happened, from what the client's tree holds.
  std::function<bool(const ClientTree&, ClientProcess&)> failed;
  const char* failure;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LocalServerFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LocalServerFailure, ShowsTheErrorRunsOnAndConnectsOnceAServerListens) {
  const FailureCase& c = GetParam();
  ClientTree tree;
  const fs::path program = tree.dir() / "server" / "server";
  // The tree's server is a link to the real program: it goes before anything takes its place.
  if (!c.with_server) fs::remove(program);
  if (c.stand_in[0] != '\0') {
    std::ofstream(program, std::ios::binary) << c.stand_in;
    fs::permissions(program, fs::perms::owner_all);
  }
  auto taken = std::make_unique<TakenPort>(tree.port());
  if (c.port_taken) {
    ASSERT_TRUE(taken->bound()) << "port " << tree.port();
  } else {
    taken.reset();
  }
  VirtualDisplay display;
  ClientProcess client(tree, display);
  ASSERT_TRUE(ReachTitle(client)) << client.Log();
  EXPECT_EQ(client.CountInLog("Starting Server..."), 1u) << client.Log();
  ASSERT_TRUE(WaitUntil([&] { return c.failed(tree, client); }, 30s))
      << c.failure << "\nclient:\n" << client.Log() << "\nserver:\n" << tree.ServerLog();

  // Connecting fails the way it fails for any host with no server.
  client.Key("Return");
  ASSERT_TRUE(client.WaitForLog("Screen: connecting")) << client.Log();
  ASSERT_TRUE(client.WaitForLog("Connection status: 3", 60s)) << client.Log();
  EXPECT_TRUE(WaitForWindow(client, ShowsConnectionError)) << "no error message in the window";
  client.WindowShot(std::string("local_server_") + c.name + "_error");
  EXPECT_TRUE(client.Running());
  EXPECT_EQ(client.CountInLog("Screen: world"), 0u);
  EXPECT_EQ(client.CountInLog("Connection status: 2"), 0u);
  // Where there is a program to start, the client started it.
  if (c.with_server || c.stand_in[0] != '\0') EXPECT_EQ(client.CountInLog("Cannot start the local server"), 0u);

  // A server comes up on the port; the user goes back to the title and connects again.
  taken.reset();
  ServerProcess::Options on_the_port;
  on_the_port.port = tree.port();
  ServerProcess server(on_the_port);
  client.ClickAt(kCancelX, kCancelY);
  ASSERT_TRUE(client.WaitForLog("Screen: title", 20s, 2)) << client.Log();
  ASSERT_TRUE(WaitForWindow(client, ShowsTitle)) << "the title screen does not show";
  client.Key("Return");
  ASSERT_TRUE(client.WaitForLog("Screen: connecting", 20s, 2)) << client.Log();
  ASSERT_TRUE(WaitForWorldFrame(client)) << client.Log();
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000011", 20s)) << server.Log();
  client.WindowShot(std::string("local_server_") + c.name + "_world_on_retry");
  EXPECT_TRUE(client.Running());

  client.Signal(SIGTERM);
  EXPECT_EQ(client.WaitExit(20s), 0) << client.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LocalServerFailure,
    ::testing::Values(
        FailureCase{"program_missing", false, "", false,
                    [](const ClientTree&, ClientProcess& client) {
                      return client.CountInLog(
                                 "ERROR: Cannot start the local server: No such file or directory") == 1;
                    },
                    "the client did not log that it cannot start its server"},
        FailureCase{"port_taken", true, "", true,
                    [](const ClientTree& tree, ClientProcess&) {
                      return tree.ServerLog().find("Address already in use") != std::string::npos;
                    },
                    "the local server did not end for its taken port"},
        FailureCase{"dies_at_start", false, "#!/bin/sh\necho started > started\nexit 1\n", false,
                    [](const ClientTree& tree, ClientProcess&) {
                      return ReadWholeFile(tree.dir() / "server" / "started") == "started\n";
                    },
                    "the stand-in server did not run"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
