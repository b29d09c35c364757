// The real client in the world with a card whose received-JSON handler works for 3 s at every
// call (and keeps itself busy so for the whole run), beside the chat card and the watcher card,
// which answers pings: while the slow card is inside one of its calls, the frame goes on (P
// gives one screenshot per press), a ping of another user is answered, and every chat text of
// that user reaches the chat card, in order. The window closes at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "network/command_header.h"
#include "network/serializer.h"
#include "tests/support/client/bounded_cards.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/slow_handler_card.h"
#include "tests/support/deadline.h"
#include "tests/support/server/client_keys.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct SlowWorld : ClientFixture {
  SlowWorld() {
    // The client saves its screenshots into ./screenshot only when the folder exists.
    fs::create_directories(tree.dir() / "screenshot");
    tree.UseServer(server.port());
    tree.AddCard("slow", slow_handler_card::kCard);
    tree.AddCard("watcher", bounded_cards::kWatcherCard);
    tree.AddCard("chat", slow_handler_card::ChatCardWithProbe(QQO_RUN_DIR));
    observer.Login(ClientKeyAt(0));
    Start();
  }
  ~SlowWorld() { client.reset(); }  // the client ends before its server

  size_t Shots() const {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(tree.dir() / "screenshot")) ++count;
    return count;
  }
  // One press of P, held long enough for a frame to see it; true once its screenshot is there.
  bool Shoot() {
    const size_t before = Shots();
    client->Focus();
    display.Xdo({"keydown", "p"});
    std::this_thread::sleep_for(400ms);
    display.Xdo({"keyup", "p"});
    return WaitUntil([&] { return Shots() > before; }, 20s);
  }
  bool Printed(const std::string& line) const {
    return client->Stdout().find(line + "\n") != std::string::npos;
  }
  // Waits for the next call of the slow card to begin; its number.
  int NextSlowCall() {
    int n = 1;
    while (Printed("slow start " + std::to_string(n))) ++n;
    EXPECT_TRUE(client->WaitForStdout("slow start " + std::to_string(n) + "\n", 60s)) << client->Stdout();
    return n;
  }

  ServerProcess server;
  TestClient observer{server.port()};
};

// The numbers of the observer's chat texts "c<N>" in the order the chat card showed them.
std::vector<int> ChatShown(const std::string& out) {
  std::vector<int> numbers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const std::string head = "chat shows ";
    if (line.rfind(head, 0) != 0) continue;
    const size_t at = line.find(": c");
    if (at != std::string::npos) numbers.push_back(std::stoi(line.substr(at + 3)));
  }
  return numbers;
}

TEST(SlowHandlerApp, TheWorldGoesOnWhileACardsHandlerWorks) {
  SlowWorld w;
  ASSERT_TRUE(EnterWorld(*w.client)) << w.client->Log();
  // Enter on the chat box's empty line gives the keyboard to the world (P is a screenshot then).
  w.client->Key("Return");
  ASSERT_TRUE(w.client->WaitForStdout("slow end 1\n", 60s)) << w.client->Stdout();
  ASSERT_TRUE(w.Shoot()) << "no screenshot for P";

  // Screenshots while one call runs: each press gives its shot before the call has ended.
  {
    const std::string end = "slow end " + std::to_string(w.NextSlowCall());
    int during = 0;
    while (!w.Printed(end)) {
      if (!w.Shoot()) {
        w.client->Screenshot("slow_handler_no_shot");
        FAIL() << "no screenshot for P";
      }
      if (!w.Printed(end)) ++during;
    }
    EXPECT_GE(during, 2) << "the frame waited for the slow card's handler";
  }

  // A ping while one call runs is answered before that call has ended.
  {
    const std::string end = "slow end " + std::to_string(w.NextSlowCall());
    w.observer.Send(network::CommandHeader::SendJSON, "{\"ping\":1}");
    bool answered = false;
    const Deadline deadline(60s);
    while (!answered && !deadline.Passed()) {
      const std::optional<Received> next = w.observer.Next(deadline.Left());
      if (!next) break;
      if (next->header != static_cast<int>(network::CommandHeader::ReceiveJSON)) continue;
      std::string info, json;
      network::serializer::Deserialize(next->body, info, json);
      answered = json == "{\"pong\":1}";
    }
    ASSERT_TRUE(answered) << w.client->Stdout();
    EXPECT_FALSE(w.Printed(end)) << "the ping waited for the slow card's handler";
  }

  // Chat texts of the other user: every one on the chat card's board, in order.
  constexpr int kTexts = 40;
  for (int i = 0; i < kTexts; ++i) {
    w.observer.Send(network::CommandHeader::SendJSON,
                    "{\"type\":\"chat\",\"text\":\"c" + std::to_string(i) + "\"}");
  }
  ASSERT_TRUE(w.client->WaitForStdout(": c" + std::to_string(kTexts - 1) + "\n", 60s)) << w.client->Stdout();
  std::vector<int> expected;
  for (int i = 0; i < kTexts; ++i) expected.push_back(i);
  EXPECT_EQ(ChatShown(w.client->Stdout()), expected);
  EXPECT_EQ(w.client->CountInLog("has been backed up"), 0u) << w.client->Log();
  EXPECT_EQ(w.client->CountInLog("events wait for it"), 0u) << w.client->Log();

  // The chat card's lines and the world, as the user sees them once the window holds still.
  EXPECT_TRUE(WaitForStillWindow(*w.client));
  w.client->Screenshot("slow_handler_world");
  EXPECT_TRUE(w.client->Running());
  w.client->Signal(SIGTERM);
  EXPECT_EQ(w.client->WaitExit(15s), 0) << w.client->Log();
}

}  // namespace
