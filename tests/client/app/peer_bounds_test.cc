// What a server or a card can make the real client keep or write: a server that repeats a
// command costs the log kilobytes, a card cannot store in the account what the account file
// cannot hold, so the next start keeps the user's identity, and a server that announces a
// crowd costs the players' and characters' bounds.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "network/command_header.h"
#include "network/connection_log_limit.h"
#include "network/serializer.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/connect_screen.h"
#include "tests/support/client/scripted_server.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/files.h"
#include "tests/support/server/server_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using network::CommandHeader;

// 100,000 ServerCrowded were 4.4 MiB of "Server too crowded"; now the connection's bound: its
// first lines, one notice, and the count when the connection ends.
TEST(ClientPeerBounds, AServerThatRepeatsServerCrowdedCostsTheLogKilobytes) {
  const std::vector<ScriptedServer::Frame> frames(100000, ScriptedServer::Frame{CommandHeader::ServerCrowded, ""});
  ScriptedServer crowded(frames, ScriptedServer::Then::kWait);
  ClientFixture f;
  f.tree.UseServer(crowded.port());
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  const size_t before = f.client->Log().size();
  f.client->Key("Return");
  ASSERT_TRUE(f.client->WaitForLog("Connection status: 4", 60s)) << f.client->Log().substr(before, 4096);
  EXPECT_TRUE(WaitForWindow(*f.client, ShowsConnectionError)) << "no error message shows";
  // The connecting screen ends the connection at status 4; its count comes then.
  ASSERT_TRUE(f.client->WaitForLog(" errors of the connection of 127.0.0.1 were not logged\n", 30s))
      << f.client->Log().substr(before, 8192);
  const std::string grown = f.client->Log().substr(before);
  EXPECT_EQ(CountOccurrences(grown, "ERROR: Server too crowded\n"), network::ConnectionLogLimit::kLoggedLines);
  EXPECT_LT(grown.size(), 16u * 1024) << grown.substr(0, 4096);
  EXPECT_TRUE(f.client->Running());
}

// A card that tries to store 2 Mi characters as the name, the model name and the trip: each call
// is refused (false) with one Error line for the card, a short name is kept, the account.xml of
// the end of the world is of normal size, and the next start reads it and keeps the key pair.
constexpr char kRenamerCard[] = R"JS(/***MetaData***
{"name": "renamer", "autorun": true}
***MetaData***/
var huge = new Array(2 * 1024 * 1024 + 1).join("n");
Script.print("long: " + Account.updateName(huge) + " " + Account.updateModelName(huge) + " " +
             Account.updateTrip(huge) + " " + Account.updateName("abcdefghijklmnopq"));
Script.print("short: " + Account.updateName("Short name"));
)JS";

std::string Element(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  const size_t from = xml.find(open);
  if (from == std::string::npos) return {};
  const size_t to = xml.find("</" + name + ">", from);
  return to == std::string::npos ? std::string() : xml.substr(from + open.size(), to - from - open.size());
}

TEST(ClientPeerBounds, ACardCannotStoreInTheAccountWhatItsFileCannotHold) {
  ServerProcess server;
  ClientFixture f;
  f.tree.UseServer(server.port());
  f.tree.AddCard("renamer", kRenamerCard);
  f.Start();
  ASSERT_TRUE(f.client->WaitForStdout("short: true", 60s)) << f.client->Stdout() << f.client->Log();
  EXPECT_NE(f.client->Stdout().find("long: false false false false\n"), std::string::npos) << f.client->Stdout();
  EXPECT_EQ(f.client->CountInLog("ERROR: Card renamer: Account."), 1u) << f.client->Log();
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000011")) << server.Log();
  const fs::path account = f.tree.dir() / "account.xml";
  const std::string key = Element(ReadWholeFile(account), "public_key");
  ASSERT_FALSE(key.empty()) << ReadWholeFile(account);

  f.client->Signal(SIGTERM);
  ASSERT_EQ(f.client->WaitExit(30s), 0) << f.client->Log();
  const std::string saved = ReadWholeFile(account);
  EXPECT_LT(saved.size(), 16u * 1024);
  EXPECT_EQ(Element(saved, "name"), "Short name") << saved;
  EXPECT_EQ(Element(saved, "public_key"), key);

  // The next start reads the file, keeps the key pair and logs in as the same account. Its log
  // alone is read: the first run's goes.
  fs::remove_all(f.tree.dir() / "log");
  f.tree.AddCard("renamer", "/***MetaData***\n{\"name\": \"renamer\", \"autorun\": true}\n***MetaData***/\n");
  f.Start();
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000011", kGenerousWait, 2)) << server.Log();
  const std::string second = f.client->Log();
  EXPECT_EQ(second.find("cannot be used"), std::string::npos) << second;
  EXPECT_EQ(Element(ReadWholeFile(account), "public_key"), key);
  // The server knows the key: no second account was made.
  EXPECT_EQ(server.CountInLog("Receive: 0x00000004"), 1u) << server.Log();
}

// Counts the logged-in players and the logins it heard of, and says so when the server's last
// text comes.
constexpr char kCounterCard[] = R"JS(/***MetaData***
{"name": "counter", "autorun": true}
***MetaData***/
var logins = 0;
Player.onLogin = function () { ++logins; };
Network._onReceiveJSON = function (info, json) {
  if (json === '{"end":1}') Script.print("players " + Player.all().length + " logins " + logins);
};
)JS";

// A server that announces 100,000 logged-in players who wear a model (a server of capacity 20
// has 19 others): the client keeps its bound of them, which its cards see, logs one line for
// the rest, and makes characters for its bound of them; its memory grows by what that many
// cost, and the world goes on drawing.
TEST(ClientPeerBounds, AServerThatAnnouncesAHundredThousandPlayersCostsItsBound) {
  using network::serializer::Serialize;
  constexpr uint32_t kAnnounced = 100000;
  std::vector<ScriptedServer::Frame> frames;
  frames.push_back({CommandHeader::StageInfo, Serialize(std::string("stage:ナギサ町"))});
  for (uint32_t id = 1; id <= kAnnounced; ++id) {
    frames.push_back({CommandHeader::PlayerUpdateData,
                      Serialize(id, uint32_t{1}, uint16_t{2}, uint8_t{1}, uint16_t{163}, "player " + std::to_string(id),
                                uint16_t{165}, std::string("char:ソラノア"))});
  }
  frames.push_back({CommandHeader::ReceiveJSON, Serialize(std::string("{\"id\":1}"), std::string("{\"end\":1}"))});
  ScriptedServer crowd(frames, ScriptedServer::Then::kWait);
  ClientFixture f;
  f.tree.UseServer(crowd.port());
  f.tree.AddCard("counter", kCounterCard);
  f.Start();
  ASSERT_TRUE(ReachTitle(*f.client)) << f.client->Log();
  const size_t title_kib = ResidentKiB(f.client->pid());
  f.client->Key("Return");
  ASSERT_TRUE(WaitForWorldFrame(*f.client)) << f.client->Log();
  ASSERT_TRUE(f.client->WaitForStdout("players ", 240s)) << f.client->Stdout() << f.client->Log();
  EXPECT_NE(f.client->Stdout().find("players 1000 logins 1000\n"), std::string::npos) << f.client->Stdout();
  EXPECT_EQ(f.client->CountInLog("The server names more than 1000 players: player 1001 and every further"), 1u)
      << f.client->Log().substr(0, 8192);
  // 1000 players, 40 characters of one model, the world: within 160 MiB over the title.
  const size_t peak_kib = PeakResidentKiB(f.client->pid());
  std::printf("resident at the title %zu KiB, peak %zu KiB\n", title_kib, peak_kib);
  EXPECT_LT(peak_kib, title_kib + 160 * 1024 + kSanitizerQuarantineKiB);
  EXPECT_TRUE(WaitForStillWindow(*f.client)) << "the world does not settle";
  f.client->WindowShot("hundred_thousand_players");
  EXPECT_TRUE(f.client->Running());
}

}  // namespace
