// Several real clients on one real server, each on a display of its own and driven with
// xdotool: they see each other appear, move and leave, and the mini map tells when the server
// is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/client/app/client_process.h"
#include "tests/server/server_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A card that puts a balloon over every player who logs in.
constexpr char kBalloonCard[] = R"JS(/***MetaData***
{"name": "balloon", "autorun": true}
***MetaData***/
Player.onLogin = function (player) {
  player.setBalloonContent(new UI.Label({
    text: "hello " + player.name(), color: "#000000", bgcolor: "#00000000", width: 90
  }));
};
)JS";

struct Client {
  explicit Client(uint16_t server_port, bool balloon_card = false) {
    tree.WriteConfig("{\"port\": " + std::to_string(server_port) + ", \"udp_port\": @UDP_PORT@}");
    if (balloon_card) {
      fs::create_directories(tree.dir() / "cards" / "balloon");
      std::ofstream(tree.dir() / "cards" / "balloon" / "main.js") << kBalloonCard;
    }
    process = std::make_unique<ClientProcess>(tree, display);
  }
  ClientTree tree;
  VirtualDisplay display;
  std::unique_ptr<ClientProcess> process;
};

void EnterWorld(Client& c) {
  ASSERT_TRUE(c.process->WaitForLog("Screen: title", 60s)) << c.process->Log();
  ASSERT_NE(c.process->Window(), 0u);
  std::this_thread::sleep_for(300ms);
  c.process->Key("Return");
  ASSERT_TRUE(c.process->WaitForLog("Screen: world", 60s)) << c.process->Log();
}

TEST(WorldClients, ThreeClientsSeeEachOtherComeMoveAndGo) {
  ServerProcess server;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<Client>(server.port()));
  for (auto& c : clients) EnterWorld(*c);

  // Everybody sees the two others arrive.
  for (auto& c : clients) {
    EXPECT_TRUE(c->process->WaitForLog("appears", 30s, 2)) << c->process->Log();
  }
  std::this_thread::sleep_for(1500ms);
  const fs::path before = clients[0]->process->Screenshot("world_a_before");
  clients[1]->process->Screenshot("world_b");

  // B takes the keyboard from the chat box (Enter on its empty line) and runs forward for a
  // while; A receives its positions.
  Client& b = *clients[1];
  b.process->Key("Return");
  std::this_thread::sleep_for(300ms);
  b.display.Xdo({"keydown", "w"});
  std::this_thread::sleep_for(1500ms);
  b.display.Xdo({"keyup", "w"});
  // Positions go out every 30 frames and A smooths its figure towards them.
  std::this_thread::sleep_for(2500ms);
  const fs::path after = clients[0]->process->Screenshot("world_a_after");
  EXPECT_NE(ReadWholeFile(before), ReadWholeFile(after)) << "A's view did not change while B ran";

  // C leaves: A and B see it go.
  clients[2]->process->Signal(SIGTERM);
  EXPECT_EQ(clients[2]->process->WaitExit(20s), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(clients[i]->process->WaitForLog("leaves", 20s)) << clients[i]->process->Log();
  }

  // The server goes: the clients run on, offline.
  server.Signal(SIGKILL);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(clients[i]->process->WaitForLog("Connection status: 3", 20s))
        << clients[i]->process->Log();
    EXPECT_TRUE(clients[i]->process->Running());
  }
  std::this_thread::sleep_for(500ms);
  clients[0]->process->Screenshot("world_a_offline");
}

TEST(WorldClients, TwoUsersChatThroughTheChatCard) {
  ServerProcess server;
  Client a(server.port(), true);
  Client b(server.port());
  EnterWorld(a);
  EnterWorld(b);
  ASSERT_TRUE(a.process->WaitForLog("appears", 30s)) << a.process->Log();

  // The chat box has the keyboard when the world starts; the chat card's tab is selected.
  a.process->Type("hello there");
  std::this_thread::sleep_for(300ms);
  a.process->Screenshot("chat_a_typed");
  a.process->Key("Return");
  EXPECT_TRUE(b.process->WaitForLog("hello there", 20s)) << b.process->Log();
  EXPECT_TRUE(a.process->WaitForLog("hello there", 20s)) << a.process->Log();
  std::this_thread::sleep_for(1s);
  a.process->Screenshot("chat_a");
  b.process->Screenshot("chat_b");
  EXPECT_EQ(a.process->Log().find("Error: "), std::string::npos) << a.process->Log();
}

}  // namespace
