// JSON relay, positions and logout, against the real server program.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <random>
#include <regex>

#include "common/logger.h"
#include "network/client_commands.h"
#include "network/serializer.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::string_literals;
using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;

// Each test gets its own server, started when the fixture is built, so account ids begin afresh;
// the tests expect key 0 to log in as id 1 and key 1 as id 2.
class ServerRelay : public testing::Test {
 protected:
  // A wrong id fails the test through EXPECT_EQ, but the client is still returned so the test can
  // go on and report more.
  std::unique_ptr<TestClient> LoggedIn(size_t key, uint32_t expected_id) {
    auto client = std::make_unique<TestClient>(server_.port());
    EXPECT_EQ(client->Login(ClientKeyAt(key)), expected_id);
    return client;
  }
  // Takes the announcements of the logins off every client. A loaded machine can hold a frame
  // back for a good while, so the quiet time is generous: a late announcement would otherwise be
  // taken for the reply a test is waiting for.
  void DrainAll(std::initializer_list<TestClient*> clients) {
    for (TestClient* client : clients) client->Drain(1s);
  }
  // Every one of the clients receives the text unchanged as a ReceiveJSON.
  static void ExpectRelayedWhole(const std::string& json, std::initializer_list<TestClient*> clients) {
    for (TestClient* client : clients) {
      const Received received = client->Expect(CommandHeader::ReceiveJSON, 10s);
      std::string info, text;
      // The body holds two serialized strings, the sender info and then the text. Comparing the
      // sizes first, then using EXPECT_TRUE, keeps a failure from printing both bodies, which can
      // be a megabyte each.
      Deserialize(received.body, info, text);
      EXPECT_EQ(text.size(), json.size());
      EXPECT_TRUE(text == json);
    }
  }
  ServerProcess server_;
};

TEST_F(ServerRelay, JsonGoesToEverySessionWithSenderAndTime) {
  auto alice = LoggedIn(0, 1);
  auto bob = LoggedIn(1, 2);
  DrainAll({alice.get(), bob.get()});
  const std::string json = R"({"text":"hello","n":[1,2]})";
  // second_clock has whole seconds, as the time in the info does, so the bounds below hold even
  // when the send falls in the same second.
  const auto before = boost::posix_time::second_clock::universal_time();
  alice->Send(CommandHeader::SendJSON, json);
  for (TestClient* client : {alice.get(), bob.get()}) {
    const Received received = client->Expect(CommandHeader::ReceiveJSON);
    EXPECT_TRUE(received.encrypted);
    std::string info, text;
    // Deserialize returns the bytes it consumed; matching the body size means nothing trails the
    // two strings.
    ASSERT_EQ(Deserialize(received.body, info, text), received.body.size());
    EXPECT_EQ(text, json);
    std::smatch match;
    // The info carries the sender's id as a string ("1" for alice) and a UTC time to the second.
    ASSERT_TRUE(std::regex_match(
        info, match, std::regex(R"re(\{"id":"1","time":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"\})re")))
        << info;
    const auto time = boost::posix_time::from_iso_extended_string(match[1].str());
    EXPECT_GE(time, before);
    EXPECT_LE(time, boost::posix_time::second_clock::universal_time());
  }
  EXPECT_TRUE(server_.WaitForLog("INFO: Receive JSON: " + json + "\n"));
  // 26 is the byte length of json above.
  EXPECT_TRUE(server_.WaitForLog("INFO: Receive: 0x00000014 26byte from 127.0.0.1\n"));
}

TEST_F(ServerRelay, LargeAndBinaryBodiesArriveUnchanged) {
  auto alice = LoggedIn(0, 1);
  auto bob = LoggedIn(1, 2);
  DrainAll({alice.get(), bob.get()});
  std::mt19937 random(7);
  std::string noise(70000, '\0');
  // The fixed seed gives the same noise on every run; each 32-bit draw keeps only its low byte, so
  // any byte value can appear.
  for (char& c : noise) c = static_cast<char>(random());  // holds 0x7E and 0x7D too
  const std::string bodies[] = {noise, std::string(60000, 'a'), std::string(1 << 20, '~'), ""};
  // Each body must reach both clients before the next is sent, so a broken frame shows at the body
  // that caused it; the last body is empty.
  for (const std::string& body : bodies) {
    alice->Send(CommandHeader::SendJSON, body);
    ExpectRelayedWhole(body, {alice.get(), bob.get()});
  }
}

TEST_F(ServerRelay, PeerTextInLogLinesIsEscaped) {
  auto alice = LoggedIn(0, 1);
  alice->Drain();
  // The text forges a newline, a fake log prefix and a trailing backslash. The log must show the
  // newline as \x0A and double the backslash, so no forged line can start.
  alice->Send(CommandHeader::SendJSON, "x\n2000-01-01T00:00:00>  ERROR: forged\\");
  alice->Expect(CommandHeader::ReceiveJSON);
  ASSERT_TRUE(server_.WaitForLog("Receive JSON: x\\x0A2000-01-01T00:00:00>  ERROR: forged\\\\\n"));
  // A forged line start could only appear if the raw newline had reached the log.
  EXPECT_EQ(server_.CountInLog("\n2000-01-01"), 0u);
}

// Terminal controls (C1, as UTF-8 and alone) and bytes that are no UTF-8 reach the receivers
// as they were sent; the log line shows them escaped, and Japanese text as it is.
TEST_F(ServerRelay, TerminalControlsAndBytesThatAreNoUtf8AreRelayedWholeAndEscapedInTheLog) {
  auto alice = LoggedIn(0, 1);
  auto bob = LoggedIn(1, 2);
  DrainAll({alice.get(), bob.get()});
  // The literal is split after each \x9B so the following letters are not read as more hex digits.
  // It holds CSI both as UTF-8 (C2 9B) and as a lone byte, then two bytes that are no UTF-8, then
  // two katakana.
  const std::string json = "{\"t\":\"a\xC2\x9B" "31mb\x9B" "2Jc\xFF\xFE\u30CA\u30AE\"}";
  alice->Send(CommandHeader::SendJSON, json);
  ExpectRelayedWhole(json, {alice.get(), bob.get()});
  EXPECT_TRUE(server_.WaitForLog(
      "INFO: Receive JSON: {\"t\":\"a\\xC2\\x9B31mb\\x9B2Jc\\xFF\\xFE\u30CA\u30AE\"}\n"))
      << server_.Log();
  // Not one lone raw byte may appear anywhere in the log.
  for (const char* raw : {"\x9B", "\xFF", "\xFE"}) EXPECT_EQ(server_.CountInLog(raw), 0u);
}

// The relay takes every byte; only the log line is cut, at a whole character, and marked.
TEST_F(ServerRelay, AMegabyteJsonIsRelayedWholeWhileItsLogLineStaysShort) {
  auto alice = LoggedIn(0, 1);
  auto bob = LoggedIn(1, 2);
  DrainAll({alice.get(), bob.get()});
  const std::string head = "{\"t\":\"";
  const std::string letter = "\u30CA";  // three bytes
  std::string json = head;
  while (json.size() < (1u << 20) - 2) json += letter;
  json += "\"}";
  // Only the log that this send adds is measured, from here on.
  const size_t before = server_.Log().size();
  alice->Send(CommandHeader::SendJSON, json);
  ExpectRelayedWhole(json, {bob.get(), alice.get()});
  ASSERT_TRUE(server_.WaitForLog("Receive: 0x00000014 " + std::to_string(json.size()) + "byte"));
  std::string shown = head;
  while (shown.size() + letter.size() <= kMaxLogTextBytes) shown += letter;
  EXPECT_EQ(server_.CountInLog("INFO: Receive JSON: " + shown + "\u2026 (" + std::to_string(json.size()) +
                               " bytes)\n"),
            1u);
  EXPECT_LT(server_.Log().size() - before, 4096u) << server_.Log().substr(before, 4096);
}

TEST_F(ServerRelay, PositionsGoToOthersOnly) {
  auto alice = LoggedIn(0, 1);
  auto bob = LoggedIn(1, 2);
  DrainAll({alice.get(), bob.get()});
  // The values take in negatives and a number past one byte.
  alice->Send(CommandHeader::UpdatePosition,
              network::UpdatePositionBody({-1, 2, 300, 7, -5}));
  const Received position = bob->Expect(CommandHeader::PlayerPosition);
  // The body is the sender's id, then the five fields as they were sent.
  EXPECT_EQ(position.body,
            Serialize(uint32_t{1}, int16_t{-1}, int16_t{2}, int16_t{300}, uint8_t{7}, int8_t{-5}));
  // Bytes 4 and 5 are the first field, -1, which must arrive as FF FF.
  EXPECT_EQ(position.body.substr(4, 2), "\xFF\xFF"s);
  EXPECT_TRUE(alice->Drain().empty());
  EXPECT_EQ(server_.CountInLog("Receive: 0x00000007"), 0u);
}

TEST_F(ServerRelay, DisconnectLogsOutAndAnnounces) {
  auto alice = LoggedIn(0, 1);
  auto bob = LoggedIn(1, 2);
  DrainAll({alice.get(), bob.get()});
  ASSERT_EQ(LoginFieldOf(*alice, 2), 1);
  bob->Disconnect();
  EXPECT_EQ(NotifyOf(alice->Expect(CommandHeader::PlayerUpdateNotify)), std::make_pair(2u, 5u));
  EXPECT_EQ(LoginFieldOf(*alice, 2), 0);
  EXPECT_TRUE(server_.WaitForLog("INFO: Logout User: 2\n"));
  EXPECT_TRUE(server_.WaitForLog("INFO: Receive: 0x00000001 4byte from 127.0.0.1\n"));
}

TEST_F(ServerRelay, AccountWithTwoSessionsStaysLoggedInUntilTheLastCloses) {
  auto first = LoggedIn(0, 1);
  // The same key logs in twice and gets the same id, so these are two sessions of one account.
  auto second = LoggedIn(0, 1);
  auto carol = LoggedIn(1, 2);
  DrainAll({first.get(), second.get(), carol.get()});

  // A position of one session of the account reaches neither of its sessions.
  second->Send(CommandHeader::UpdatePosition, network::UpdatePositionBody({1, 1, 1, 0, 0}));
  EXPECT_EQ(carol->Expect(CommandHeader::PlayerPosition).body.substr(0, 4), Serialize(uint32_t{1}));
  EXPECT_TRUE(first->Drain().empty());
  EXPECT_TRUE(second->Drain(100ms).empty());

  second->Disconnect();
  // The server must have logged the disconnect before the checks below; otherwise they could pass
  // before it even reacted.
  ASSERT_TRUE(server_.WaitForLog("Receive: 0x00000001 4byte"));
  EXPECT_TRUE(carol->Drain().empty());
  EXPECT_EQ(LoginFieldOf(*carol, 1), 1);
  // Closing one of the two sessions logs nobody out.
  EXPECT_EQ(server_.CountInLog("Logout User"), 0u);

  first->Disconnect();
  EXPECT_EQ(NotifyOf(carol->Expect(CommandHeader::PlayerUpdateNotify)).first, 1u);
  EXPECT_EQ(LoginFieldOf(*carol, 1), 0);
  EXPECT_TRUE(server_.WaitForLog("INFO: Logout User: 1\n"));
}

}  // namespace
