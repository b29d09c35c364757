// Several real clients on one real server, each on a display of its own and driven with
// xdotool: they see each other appear, move and leave, and the mini map tells when the server
// is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "network/command_header.h"
#include "network/session.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/mini_map_status.h"
#include "tests/support/client/png_pixels.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"
#include "tests/support/deadline.h"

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

// A card that reports where the others stand on this client's screen: it hangs an empty
// balloon on every other player who logs in, whose content the balloon places over that
// player's head each frame, and prints the content's place; it also prints the own id.
constexpr char kWatchCard[] = R"JS(/***MetaData***
{"name": "watch", "autorun": true}
***MetaData***/
InputBox.enable = false;
var shown = {};
Player.onLogin = function (player) {
  if (player.id() === Account.id()) return;
  // Placed off the screen until the balloon first places it over the player.
  var label = new UI.Label({text: "", width: 10, height: 10, bgcolor: "#00000000",
                            left: -1000, top: -1000});
  player.setBalloonContent(label);
  shown[player.id()] = label;
};
var told = false;
Script.setInterval(function () {
  var me = Account.id();
  if (me && !told) { told = true; Script.print("me " + me); }
  for (var id in shown) Script.print("sees " + id + " at " + shown[id].left + " " + shown[id].top);
}, 200);
)JS";

// The stage with its first start point only: every client starts at the same place, facing
// the same way, so that each sees the others in front of its camera.
void KeepOneStartPoint(ClientTree& tree) {
  tree.EditStageInfo(
      ",\n\t\t\t{ \"x\": 400.0, \"y\": 0.0, \"z\": 0.0 },\n\t\t\t{ \"x\": -200.0, \"y\": 0.0, \"z\": -400.0 }",
      "");
}

struct Client : ClientFixture {
  explicit Client(uint16_t server_port, bool balloon_card = false, bool watch_card = false) {
    tree.UseServer(server_port);
    if (balloon_card) tree.AddCard("balloon", kBalloonCard);
    if (watch_card) {
      tree.AddCard("watch", kWatchCard);
      KeepOneStartPoint(tree);
    }
    Start();
  }
};

// The last place at which the watch card of a client saw player `id` on its screen; nothing
// before the first report. Lines that other output cut into are skipped.
std::optional<std::pair<int, int>> SeenAt(const Client& c, const std::string& id) {
  std::istringstream out(c.client->Stdout());
  const std::regex report("sees " + id + " at (-?[0-9]+) (-?[0-9]+)");
  std::optional<std::pair<int, int>> at;
  std::smatch match;
  for (std::string line; std::getline(out, line);) {
    if (std::regex_match(line, match, report)) {
      at = std::make_pair(std::stoi(match[1].str()), std::stoi(match[2].str()));
    }
  }
  return at;
}

// The own id a client's watch card printed, empty before it did.
std::string OwnId(const Client& c) {
  std::istringstream out(c.client->Stdout());
  const std::regex report("me ([0-9]+)");
  std::smatch match;
  for (std::string line; std::getline(out, line);) {
    if (std::regex_match(line, match, report)) return match[1].str();
  }
  return "";
}


// Logs the test peer in as another user, "mallory" in char:ソラノア, and waits until the client
// in the world has seen it appear.
void LogInAnotherUser(TestClient& sender, Client& b) {
  sender.Login(ClientKeyAt(3), AccountDataBody("mallory", "", "char:\xE3\x82\xBD\xE3\x83\xA9\xE3\x83\x8E\xE3\x82\xA2",
                                               sender.udp_port()));  // char:ソラノア
  ASSERT_TRUE(b.client->WaitForLog("appears", 30s)) << b.client->Log();
}

TEST(WorldClients, ThreeClientsSeeEachOtherComeMoveAndGo) {
  ServerProcess server;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<Client>(server.port(), false, true));
  for (auto& c : clients) ASSERT_TRUE(EnterWorld(*c->client)) << c->client->Log();
  Client& a = *clients[0];
  Client& b = *clients[1];
  Client& c = *clients[2];

  // Everybody sees the two others arrive.
  for (auto& each : clients) {
    EXPECT_TRUE(each->client->WaitForLog("appears", 30s, 2)) << each->client->Log();
  }
  for (auto& each : clients) {
    ASSERT_TRUE(WaitUntil([&] { return !OwnId(*each).empty(); }, 30s))
        << each->client->Stdout();
  }
  const std::string b_id = OwnId(b);
  const std::string c_id = OwnId(c);
  // A sees B and C standing where they started: both places stay the same for a second (the
  // figures are loaded and drawn, the balloons have followed them).
  std::optional<std::pair<int, int>> b_seen, c_seen;
  const auto settled = [&] {
    const auto b_now = SeenAt(a, b_id);
    const auto c_now = SeenAt(a, c_id);
    const std::pair<int, int> unplaced(-1000, -1000);
    const bool same = b_now && c_now && b_now != unplaced && c_now != unplaced &&
                      b_now == b_seen && c_now == c_seen;
    b_seen = b_now;
    c_seen = c_now;
    return same;
  };
  // Asked once a second: two answers a second apart that agree.
  ASSERT_TRUE(WaitUntil(settled, 60s, 1s)) << a.client->Stdout();
  const auto b_before = *b_seen;
  const auto c_before = *c_seen;
  a.client->Screenshot("world_a_before");
  EXPECT_TRUE(ShowsStatus(a.client->WindowShot("world_a_before_window"), kOnlineStatus));
  b.client->Screenshot("world_b");

  // B takes the keyboard from the chat box (Enter on its empty line) and runs forward: away
  // from A's camera, which looks the same way. A receives its positions (every 30 frames) and
  // its figure follows them: B's head rises on A's screen. B runs until it does, for on a
  // loaded machine the frames, and with them B's steps and positions, come slowly.
  b.client->Key("Return");
  std::this_thread::sleep_for(300ms);
  const auto moved_up = [&] {
    const auto now = SeenAt(a, b_id);
    return now && b_before.second - now->second >= 10;
  };
  b.display.Xdo({"keydown", "w"});
  const bool b_moved = WaitUntil(moved_up, 60s);
  b.display.Xdo({"keyup", "w"});
  EXPECT_TRUE(b_moved)
      << "B at " << b_before.first << " " << b_before.second << " on A's screen before, now: "
      << a.client->Stdout().substr(a.client->Stdout().size() > 2000 ? a.client->Stdout().size() - 2000 : 0);
  // C stood still all the while.
  const auto c_after = *SeenAt(a, c_id);
  EXPECT_LE(std::abs(c_after.first - c_before.first) + std::abs(c_after.second - c_before.second), 2)
      << c_before.first << " " << c_before.second << " -> " << c_after.first << " " << c_after.second;
  a.client->Screenshot("world_a_after");

  // C leaves: A and B see it go.
  c.client->Signal(SIGTERM);
  EXPECT_EQ(c.client->WaitExit(20s), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(clients[i]->client->WaitForLog("leaves", 20s)) << clients[i]->client->Log();
  }

  // The server goes: the clients run on, offline, and their mini maps say so.
  server.Signal(SIGKILL);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(clients[i]->client->WaitForLog("Connection status: 3", 20s))
        << clients[i]->client->Log();
    EXPECT_TRUE(clients[i]->client->Running());
  }
  for (int i = 0; i < 2; ++i) {
    const std::string name = std::string("world_") + "ab"[i] + "_offline";
    EXPECT_TRUE(WaitForWindow(*clients[i]->client,
                              [](const PngPixels& shot) { return ShowsStatus(shot, kOfflineStatus); }))
        << name;
    clients[i]->client->Screenshot(name);
    clients[i]->client->WindowShot(name + "_window");
  }
}

TEST(WorldClients, TwoUsersChatThroughTheChatCard) {
  ServerProcess server;
  Client a(server.port(), true);
  Client b(server.port());
  ASSERT_TRUE(EnterWorld(*a.client)) << a.client->Log();
  ASSERT_TRUE(EnterWorld(*b.client)) << b.client->Log();
  ASSERT_TRUE(a.client->WaitForLog("appears", 30s)) << a.client->Log();

  // The chat box has the keyboard when the world starts; the chat card's tab is selected.
  a.client->Type("hello there");
  std::this_thread::sleep_for(300ms);
  a.client->Screenshot("chat_a_typed");
  a.client->Key("Return");
  EXPECT_TRUE(b.client->WaitForLog("hello there", 20s)) << b.client->Log();
  EXPECT_TRUE(a.client->WaitForLog("hello there", 20s)) << a.client->Log();
  std::this_thread::sleep_for(1s);
  a.client->Screenshot("chat_a");
  b.client->Screenshot("chat_b");
  EXPECT_EQ(a.client->Log().find("Error: "), std::string::npos) << a.client->Log();
}

// Another user sends texts of 1 MiB, more of them than the chat card keeps: the client shows
// each cut to a few hundred characters, its memory stays within a bound, and it runs on.
TEST(WorldClients, ChatTextsOf1MiBFromAnotherUserKeepTheClientsMemoryBounded) {
  // The texts come as fast as the client takes them, past the server's default relay bound: the
  // sender keeps at most 16 of them on the way to the client (well within what the server queues
  // for a session), whatever pace a loaded machine gives the client.
  constexpr int kOnTheWay = 16;
  ServerProcess server(ServerProcess::Options{.config = "{\"port\": @PORT@, \"relay_bytes_per_second\": 1e9}"});
  Client b(server.port());
  ASSERT_TRUE(EnterWorld(*b.client)) << b.client->Log();
  TestClient sender(server.port());
  ASSERT_NO_FATAL_FAILURE(LogInAnotherUser(sender, b));
  std::this_thread::sleep_for(2s);
  const pid_t pid = b.client->pid();
  const size_t baseline = ResidentKiB(pid);
  ASSERT_GT(baseline, 0u);
  size_t peak = baseline;

  constexpr int kTexts = 110;
  const std::string filler(1 << 20, 'x');
  const auto text_marker = [](int i) { return "m" + std::to_string(i) + "m "; };
  for (int i = 0; i < kTexts; ++i) {
    if (i >= kOnTheWay) {
      ASSERT_TRUE(WaitUntil([&] {
        peak = std::max(peak, ResidentKiB(pid));
        return b.client->CountInLog(text_marker(i - kOnTheWay)) > 0;
      }, 60s, 20ms)) << "text " << i - kOnTheWay << " did not arrive:\n" << b.client->Log();
    }
    sender.Send(network::CommandHeader::SendJSON,
                "{\"type\":\"chat\",\"text\":\"" + text_marker(i) + filler + "\"}");
    // The sender's own copy comes back; reading it keeps the server's queue to it short.
    for (;;) {
      const std::optional<Received> echo = sender.Next();
      ASSERT_TRUE(echo) << "the server stopped relaying";
      if (echo->header == static_cast<int>(network::CommandHeader::ReceiveJSON)) break;
    }
    peak = std::max(peak, ResidentKiB(pid));
  }
  const std::string last = text_marker(kTexts - 1);
  const Deadline deadline(120s);
  while (b.client->CountInLog(last) == 0 && !deadline.Passed()) {
    peak = std::max(peak, ResidentKiB(pid));
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(b.client->CountInLog(last), 0u)
      << "the last text did not arrive:\n" << b.client->Log();
  for (int i = 0; i < 20; ++i) {
    peak = std::max(peak, ResidentKiB(pid));
    std::this_thread::sleep_for(100ms);
  }
  b.client->Screenshot("chat_long_texts");
  RecordProperty("resident_growth_kib", std::to_string(peak - baseline));
  // Without the cut the chat card's hundred labels alone hold several hundred MiB.
  EXPECT_LT(peak - baseline, 200u * 1024 + kSanitizerQuarantineKiB)
      << "baseline " << baseline << " KiB, peak " << peak << " KiB";
  EXPECT_TRUE(b.client->Running());
  EXPECT_EQ(b.client->CountInLog("Connection status: 3"), 0u);
}

// Another user sends one text whose frame fills what the server reads (its letters chosen so
// that the frame needs no stuffing): relayed, with the info object beside it and the escapes of
// the client's own key stream, it would pass what the client reads. The server refuses it, and
// the client stays in the world and gets the next text.
TEST(WorldClients, OneTextFillingTheServersFrameBoundLeavesTheClientInTheWorld) {
  ServerProcess server;
  Client b(server.port());
  ASSERT_TRUE(EnterWorld(*b.client)) << b.client->Log();
  TestClient sender(server.port());
  ASSERT_NO_FATAL_FAILURE(LogInAnotherUser(sender, b));
  sender.Drain(1s);

  const std::string text = sender.TextWithoutStuffing(network::CommandHeader::SendJSON, "{\"type\":\"chat\",\"text\":\"",
                                                      network::Session::kMaxFrameSize - 23, "\"}");
  sender.Send(network::CommandHeader::SendJSON, text);
  ASSERT_LE(sender.last_frame_size(), network::Session::kMaxFrameSize);
  ASSERT_GE(sender.last_frame_size(), network::Session::kMaxFrameSize - 64);
  sender.Send(network::CommandHeader::SendJSON, "{\"type\":\"chat\",\"text\":\"after the large one\"}");
  EXPECT_TRUE(b.client->WaitForLog("after the large one", 60s)) << b.client->Log().substr(0, 20000);
  EXPECT_TRUE(server.WaitForLog("Refused SendJSON of " + std::to_string(text.size()) + " bytes from user"));
  EXPECT_EQ(b.client->CountInLog("without its end"), 0u);
  EXPECT_EQ(b.client->CountInLog("Connection status: 3"), 0u);
  EXPECT_TRUE(b.client->Running());
  EXPECT_FALSE(sender.closed());
}

}  // namespace
