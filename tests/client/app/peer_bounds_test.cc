// What a server or a card can make the real client keep or write: a server that repeats a
// command costs the log kilobytes, and a card cannot store in the account what the account file
// cannot hold, so the next start keeps the user's identity.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "network/command_header.h"
#include "network/connection_log_limit.h"
#include "tests/client/app/client_process.h"
#include "tests/client/app/connect_screen.h"
#include "tests/client/app/scripted_server.h"
#include "tests/common/count_occurrences.h"
#include "tests/common/files.h"
#include "tests/server/server_process.h"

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

}  // namespace
