// What a peer can make the server program write to its log: before its login a connection may
// send what a login needs and is closed past it; after its login, its Info lines are bounded by
// rate. Either way a flood costs the log kilobytes and every other connection goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "network/client_commands.h"
#include "network/codec.h"
#include "network/connection_log_limit.h"
#include "network/serializer.h"
#include "server/server_session.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using network::CommandHeader;
using network::ConnectionLogLimit;
using network::serializer::Serialize;
using Session = network::Server::ServerSession;
using Clock = std::chrono::steady_clock;

constexpr char kBudgetLine[] = "ERROR: Closing the session of 127.0.0.1: it sent more than 16 commands before its login\n";

// A flood of commands before the login: the budget's commands are handled (and logged) as ever,
// then one line closes the connection, and a newcomer logs in.
struct EarlyFlood {
  const char* name;
  std::string frame;
  size_t count;
  std::string line;  // the line that each handled command writes
};

void PrintTo(const EarlyFlood& flood, std::ostream* out) { *out << flood.name; }

class ServerEarlyFlood : public testing::TestWithParam<EarlyFlood> {
 protected:
  ServerProcess server_;
};

TEST_P(ServerEarlyFlood, TheConnectionIsClosedPastWhatALoginNeeds) {
  static_assert(Session::kMaxCommandsBeforeLogin == 16);
  const EarlyFlood& flood = GetParam();
  TestClient client(server_.port());
  client.Drain(200ms);
  const size_t before = server_.Log().size();
  client.SendRepeatedUntilClosed(flood.frame, flood.count);
  EXPECT_TRUE(client.WaitClosed());
  ASSERT_TRUE(server_.WaitForLog(kBudgetLine)) << server_.Log().substr(before, 4096);

  TestClient newcomer(server_.port());
  EXPECT_EQ(newcomer.Login(ClientKeyAt(0)), 1u);
  EXPECT_TRUE(server_.WaitForLog("Receive: 0x00000011"));
  const std::string grown = server_.Log().substr(before);
  EXPECT_EQ(CountOccurrences(grown, flood.line), Session::kMaxCommandsBeforeLogin) << grown.substr(0, 4096);
  EXPECT_EQ(CountOccurrences(grown, kBudgetLine), 1u);
  EXPECT_LT(grown.size(), 8u * 1024) << grown.substr(0, 8192);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ServerEarlyFlood,
    testing::Values(
        EarlyFlood{"WrongVersionLogins",
                   network::Codec::Encode(CommandHeader::ClientFingerprint,
                                          network::ClientFingerprintBody(std::string(64, 'x'), uint16_t{3}, uint16_t{1}),
                                          nullptr),
                   100000, "INFO: Unsupported Client Version : v3\n"},
        EarlyFlood{"CommandsRefusedBeforeTheFingerprint",
                   network::Codec::Encode(CommandHeader::UpdatePosition, std::string(8, '\0'), nullptr), 1 << 16,
                   "ERROR: Dropped UpdatePosition from 127.0.0.1: not accepted before its fingerprint\n"}),
    [](const testing::TestParamInfo<EarlyFlood>& info) { return std::string(info.param.name); });

// A logged-in peer that sends tiny texts at wire speed: every text is relayed, while its Info
// lines take a burst, then the rate, then a count line; afterwards its lines are logged again.
TEST(ServerLogBounds, TinyTextsAtWireSpeedCostKilobytesAndEveryTextIsRelayed) {
  ServerProcess server;
  TestClient alice(server.port());
  ASSERT_EQ(alice.Login(ClientKeyAt(0)), 1u);
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000011"));
  alice.Drain(300ms);
  constexpr size_t kTexts = 50000;
  const size_t before = server.Log().size();
  const auto start = Clock::now();
  std::string frames;
  for (size_t i = 0; i < kTexts; ++i) frames += network::Codec::Encode(CommandHeader::SendJSON, "{}", &alice.encrypter());
  alice.SendRaw(frames);
  size_t relayed = 0;
  while (relayed < kTexts) {
    const std::optional<Received> received = alice.Next();
    if (!received) break;
    if (received->header == static_cast<int>(CommandHeader::ReceiveJSON)) ++relayed;
  }
  EXPECT_EQ(relayed, kTexts);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  // Lines come back once the rate has room again: a marker text, tried until its line shows.
  bool logged_again = false;
  for (int attempt = 0; attempt < 100 && !logged_again; ++attempt) {
    const std::string marker = "{\"after\":" + std::to_string(attempt) + "}";
    alice.Send(CommandHeader::SendJSON, marker);
    alice.Expect(CommandHeader::ReceiveJSON);
    logged_again = server.WaitForLog("INFO: Receive JSON: " + marker + "\n", 200ms);
  }
  EXPECT_TRUE(logged_again);

  TestClient newcomer(server.port());
  EXPECT_EQ(newcomer.Login(ClientKeyAt(1)), 2u);
  EXPECT_TRUE(server.WaitForLog("Receive: 0x00000011", kGenerousWait, 2));
  alice.Disconnect();
  EXPECT_TRUE(server.WaitForLog("INFO: Logout User: 1\n"));
  EXPECT_TRUE(server.WaitForLog(" Info lines of the connection of 127.0.0.1 were not logged: they came faster than 32 a second\n"));

  const std::string grown = server.Log().substr(before);
  const double total_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Two lines a text were 100,000 lines (about 5 MiB); now the burst, the rate and a count line a
  // second, and the newcomer's login.
  const double bound = ConnectionLogLimit::kInfoBurst + total_seconds * (ConnectionLogLimit::kInfoLinesPerSecond + 1) + 40;
  EXPECT_LE(static_cast<double>(CountOccurrences(grown, "\n")), bound) << "in " << seconds << " s";
  EXPECT_LT(grown.size(), 128u * 1024) << grown.substr(0, 4096);
  EXPECT_GT(CountOccurrences(grown, "INFO: Receive JSON: {}\n"), 0u);
}

}  // namespace
