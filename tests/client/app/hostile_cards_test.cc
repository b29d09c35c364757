// The real client program with a hostile card beside the shipped chat card, driven like a
// person with xdotool: a card whose timer keeps its engine busy for 4.5 s at a time, one that
// frees it only for a moment now and then, and one that fills its script heap. The world screen comes up, the own position goes out, the other
// cards go on, a chat line goes out once per Enter, and the window still closes at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "network/client_commands.h"
#include "network/command_header.h"
#include "network/serializer.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/watched_client.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/server/server_process.h"
#include "tests/support/deadline.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Busy for 4.5 s at every call, never past the 5 s limit.
constexpr char kBusyCard[] = R"JS(/***MetaData***
{"name": "busy", "autorun": true}
***MetaData***/
Card.board.add(new UI.Label({text: "busy card", width: 120, height: 20}));
Script.setInterval(function () {
  var end = Date.now() + 4500;
  while (Date.now() < end) {}
}, 20);
)JS";

// Keeps its engine for 0.9 s at a time and frees it for 0.1 s; each text it gets takes it 6 ms,
// so it takes a dozen texts or so in every free moment, never a second without one.
constexpr char kFitfulCard[] = R"JS(/***MetaData***
{"name": "busy", "autorun": true}
***MetaData***/
Card.board.add(new UI.Label({text: "fitful card", width: 120, height: 20}));
Network._onReceiveJSON = function () {
  var end = Date.now() + 6;
  while (Date.now() < end) {}
};
function spin() {
  var end = Date.now() + 900;
  while (Date.now() < end) {}
  Script.setTimeout(spin, 100);
}
Script.setTimeout(spin, 0);
)JS";

// Keeps what it makes across short timer calls until its heap is full.
constexpr char kHeapFillerCard[] = R"JS(/***MetaData***
{"name": "heap filler", "autorun": true}
***MetaData***/
Card.board.add(new UI.Label({text: "heap filler", width: 120, height: 20}));
var kept = [];
Script.setInterval(function () {
  for (var i = 0; i < 20000; ++i) kept.push({n: i, text: "filler " + i + Math.random()});
}, 5);
)JS";

// A client of its own on a real server, beside a test client that watches what the server
// relays from it.
struct Fixture : WatchedClient {
  explicit Fixture(const char* hostile_card) : WatchedClient("hostile", hostile_card) {}
};

// Title, Return, world; then the own position goes out every 30 frames while the hostile card
// runs (at the paced 60 frames a second that is two a second; five within a generous 60 s hold
// on a loaded machine, while a frame that waited for the busy card would send one at most).
void EnterWorldAndWalk(Fixture& f, const std::string& shot) {
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  EXPECT_EQ(f.WatchPositions(5, 60s), 5);
  f.client->Screenshot(shot);
}

// The chat box has the keyboard and the chat card's tab is selected: one Enter, one line, also
// when it is pressed while the hostile card is busy.
void ChatOnce(Fixture& f, const std::string& line, const std::string& shot) {
  f.client->Type(line);
  f.client->Key("Return");
  const std::string sent = "Receive JSON: {\"type\":\"chat\",\"text\":\"" + line + "\"}";
  ASSERT_TRUE(f.server.WaitForLog(sent, 20s)) << f.server.Log();
  // The other card got the line back from the server.
  EXPECT_TRUE(f.client->WaitForStdout("watcher got {\"type\":\"chat\",\"text\":\"" + line, 20s))
      << f.client->Stdout();
  // Longer than a stall of the busy card: twelve positions of the client relayed from here on,
  // six seconds of its frames at the paced rate (more on a loaded machine). A second copy, sent
  // before them, was logged before the server relayed them.
  f.observer.Drain(100ms);
  EXPECT_EQ(f.WatchPositions(12, 60s), 12);
  EXPECT_EQ(f.server.CountInLog(sent), 1u) << f.server.Log();
  f.client->Screenshot(shot);
}

// The window closes in order, and soon.
void CloseInOrder(Fixture& f) {
  f.client->Signal(SIGTERM);
  EXPECT_EQ(f.client->WaitExit(15s), 0) << f.client->Log();
}

TEST(HostileCardsApp, BusyTimerCardLeavesTheWorldRunning) {
  Fixture f(kBusyCard);
  EnterWorldAndWalk(f, "busy_card_world");
  f.ExpectWatcherTicks(20s);
  ChatOnce(f, "hello from beside a busy card", "busy_card_chat");
  ChatOnce(f, "and once more", "busy_card_chat_again");
  EXPECT_TRUE(f.client->Running());
  CloseInOrder(f);
}

// The other user (the observer) moves and then pings: the watcher card answers each ping to
// everyone. The pump takes the commands in the order they came, so an answer tells that the
// position before its ping was taken as well. True when the pong came within the time.
bool PingAfterAStep(Fixture& f, int n, std::chrono::milliseconds timeout) {
  f.observer.Send(network::CommandHeader::UpdatePosition,
                  network::UpdatePositionBody({int16_t(10 * n), 0, int16_t(-5 * n), uint8_t(n), 1}));
  f.observer.Send(network::CommandHeader::SendJSON, "{\"ping\":" + std::to_string(n) + "}");
  const std::string pong = "{\"pong\":" + std::to_string(n) + "}";
  const Deadline deadline(timeout);
  for (;;) {
    if (deadline.Passed()) return false;
    const std::optional<Received> next = f.observer.Next(deadline.Left());
    if (!next) return false;
    if (next->header != static_cast<int>(network::CommandHeader::ReceiveJSON)) continue;
    std::string info, json;
    network::serializer::Deserialize(next->body, info, json);
    if (json == pong) return true;
  }
}

struct BacklogCase {
  const char* name;
  const char* card;
};
void PrintTo(const BacklogCase& c, std::ostream* out) { *out << c.name; }


class CardBacklogApp : public ::testing::TestWithParam<BacklogCase> {};

// The busy card holds its engine (all the time, or all but a moment now and then) while 400
// texts of another user arrive: its backlog holds the pump back for a second or so, then the
// card is stalled (one line) and everything else goes on: the watcher card gets every text and
// answers pings that come after them, and positions keep coming both ways.
TEST_P(CardBacklogApp, ABusyCardsBacklogHoldsNothingElseBack) {
  Fixture f(GetParam().card);
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  ASSERT_TRUE(PingAfterAStep(f, 1, 30s)) << f.client->Log();
  constexpr int kTexts = 400;
  for (int i = 0; i < kTexts; ++i) {
    f.observer.Send(network::CommandHeader::SendJSON, "{\"text\":" + std::to_string(i) + "}");
  }
  for (int n = 2; n <= 4; ++n) EXPECT_TRUE(PingAfterAStep(f, n, 10s)) << "ping " << n;
  EXPECT_TRUE(f.client->WaitForStdout("watcher got {\"text\":" + std::to_string(kTexts - 1) + "}", 10s))
      << f.client->Stdout();
  EXPECT_EQ(CountOccurrences(f.client->Stdout(), "watcher got {\"text\":"), static_cast<size_t>(kTexts));
  EXPECT_EQ(f.WatchPositions(3, 30s), 3);
  EXPECT_EQ(f.client->CountInLog("Card busy has been backed up with"), 1u) << f.client->Log();
  EXPECT_EQ(f.client->CountInLog("Card watcher has been backed up"), 0u) << f.client->Log();
  f.client->Screenshot(std::string("card_backlog_") + GetParam().name);
  EXPECT_TRUE(f.client->Running());
  CloseInOrder(f);
}

INSTANTIATE_TEST_SUITE_P(Cards, CardBacklogApp,
                         ::testing::Values(BacklogCase{"AlwaysBusy", kBusyCard},
                                           BacklogCase{"FreeNowAndThen", kFitfulCard}),
                         [](const ::testing::TestParamInfo<BacklogCase>& info) { return info.param.name; });

TEST(HostileCardsApp, HeapFillerIsStoppedAndTheWorldGoesOn) {
  Fixture f(kHeapFillerCard);
  ASSERT_TRUE(f.client->WaitForLog("reached its script heap limit", 120s)) << f.client->Log();
  EXPECT_TRUE(f.client->Running()) << f.client->Stdout();
  EnterWorldAndWalk(f, "heap_filler_world");
  // Once, and naming the card.
  EXPECT_EQ(f.client->CountInLog("reached its script heap limit"), 1u) << f.client->Log();
  EXPECT_EQ(f.client->CountInLog("Card heap filler reached its script heap limit"), 1u)
      << f.client->Log();
  f.ExpectWatcherTicks(20s);
  ChatOnce(f, "hello from beside a full heap", "heap_filler_chat");
  EXPECT_TRUE(f.client->Running());
  CloseInOrder(f);
}

}  // namespace
