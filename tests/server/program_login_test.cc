// The greeting, the write limit, capacity, the time a connection has to log in, the version check
// and the login of a new and of a returning key, against the real server program.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "network/client_commands.h"
#include "network/serializer.h"
#include "tests/support/deadline.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;

uint16_t WriteLimitOf(const Received& received) {
  uint16_t value = 0;
  Deserialize(received.body, value);
  return value;
}

TEST(ServerLogin, GreetingAndWriteLimits) {
  ServerProcess::Options options;
  options.config = R"({"port": @PORT@, "capacity": 30})";
  ServerProcess server(options);

  TestClient first(server.port());
  const Received greeting = first.Expect(CommandHeader::FingerprintRequest);
  EXPECT_EQ(greeting.body, "");
  EXPECT_EQ(WriteLimitOf(first.Expect(CommandHeader::WriteLimit)), 200);  // a fresh server's value
  // The first client logs in; the rest only connect.
  TestClient logged_in(server.port());
  logged_in.Login(ClientKeyAt(0));
  logged_in.Drain();

  // Entries 3 to 7 keep the value at 600; the 8th makes it 555, the 9th 500.
  std::vector<std::unique_ptr<TestClient>> others;
  const int expected_greeting[] = {600, 600, 600, 600, 600, 600, 555};
  for (int greeting_value : expected_greeting) {
    others.push_back(std::make_unique<TestClient>(server.port()));
    others.back()->Expect(CommandHeader::FingerprintRequest);
    EXPECT_EQ(WriteLimitOf(others.back()->Expect(CommandHeader::WriteLimit)), greeting_value);
  }
  // The logged-in client was told each change once; the others were told nothing more.
  const std::vector<Received> told = logged_in.Drain();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(WriteLimitOf(told[0]), 555);
  EXPECT_EQ(WriteLimitOf(told[1]), 500);
  EXPECT_TRUE(first.Drain(100ms).empty());
  for (auto& other : others) EXPECT_TRUE(other->Drain(50ms).empty());
  EXPECT_TRUE(server.WaitForLog("Active connection: 9"));
}

// Every accept writes its lines, and anyone who reaches the port makes accepts as fast as the
// server takes them: past a burst those lines come at a bounded rate, and what was left out is
// counted. 1000 refused connections would write 2000 lines.
TEST(ServerLogin, RefusedConnectionsAtWireSpeedKeepTheLogWithinItsBound) {
  ServerProcess::Options options;
  options.config = R"({"port": @PORT@, "capacity": 0})";
  ServerProcess server(options);
  constexpr int kConnections = 1000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kConnections; ++i) {
    TestClient refused(server.port());
    ASSERT_EQ(refused.Expect(CommandHeader::ServerCrowded).body, "") << i;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(server.WaitForLog("connection lines were not logged")) << server.Log().substr(0, 4096);
  const size_t lines = server.CountInLog("Refuse Session") + server.CountInLog("Active connection");
  EXPECT_LE(lines, 256 + 32 * (seconds + 2)) << seconds << " s";
  EXPECT_LT(lines, 2u * kConnections);
  // The server still answers a newcomer.
  TestClient late(server.port());
  EXPECT_EQ(late.Expect(CommandHeader::ServerCrowded).body, "");
}

TEST(ServerLogin, CapacityRefusesWithServerCrowded) {
  ServerProcess::Options options;
  options.config = R"({"port": @PORT@, "capacity": 1})";
  ServerProcess server(options);

  auto first = std::make_unique<TestClient>(server.port());
  first->Expect(CommandHeader::FingerprintRequest);
  EXPECT_EQ(WriteLimitOf(first->Expect(CommandHeader::WriteLimit)), 200);

  TestClient second(server.port());
  EXPECT_EQ(second.Expect(CommandHeader::ServerCrowded).body, "");
  EXPECT_TRUE(second.WaitClosed());
  ASSERT_TRUE(server.WaitForLog("Refuse Session"));
  // The count is logged once for the first session and once more behind the refusal; the log
  // may not hold the second line yet when the refusal shows.
  ASSERT_TRUE(server.WaitForLog("INFO: Active connection: 1", 30s, 2)) << server.Log();
  const std::string log = server.Log();
  EXPECT_NE(log.find("INFO: Active connection: 1", log.find("Refuse Session")), std::string::npos);

  // A client that left is no longer counted: the next one takes its place.
  first->Disconnect();
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000001"));
  TestClient third(server.port());
  third.Expect(CommandHeader::FingerprintRequest);
}

// Connections that fill the server without logging in, wherever they stall, are closed once
// their time to log in is over and give their places back; a user that logged in before them and
// stayed idle all that time is still served. The time is the configuration's, set short here
// (the default's 30 s is read by the configuration test), yet long enough for the stalled
// logins to get where they stall on a loaded machine.
TEST(ServerLogin, ConnectionsThatDoNotLogInGiveTheirPlacesBack) {
  constexpr std::chrono::seconds kLoginTimeout{5};
  ServerProcess::Options options;
  options.config = R"({"port": @PORT@, "capacity": 4, "login_timeout": )" +
                   std::to_string(kLoginTimeout.count()) + "}";
  ServerProcess server(options);
  TestClient user(server.port());
  const uint32_t user_id = user.Login(ClientKeyAt(0));
  user.Drain();

  struct Stall {
    const char* where;
    std::function<void(TestClient&)> go;
  };
  const Stall stalls[] = {
      {"never sends a byte", [](TestClient&) {}},
      {"stops when asked for its public key",
       [](TestClient& c) {
         c.Expect(CommandHeader::FingerprintRequest);
         c.Expect(CommandHeader::WriteLimit);
         c.Send(CommandHeader::ClientFingerprint, FingerprintBody(ClientKeyAt(1).public_der, c.udp_port()));
         c.Expect(CommandHeader::PublicKeyRequest);
       }},
      {"stops before its account data", [](TestClient& c) { c.LoginUntilEncrypted(ClientKeyAt(2)); }},
  };
  std::vector<std::unique_ptr<TestClient>> fillers;
  for (const Stall& stall : stalls) {
    fillers.push_back(std::make_unique<TestClient>(server.port()));
    stall.go(*fillers.back());
  }
  {
    TestClient crowded(server.port());
    crowded.Expect(CommandHeader::ServerCrowded);
  }

  const Deadline deadline(kLoginTimeout + TestClient::kPatience);
  for (size_t i = 0; i < fillers.size(); ++i) {
    EXPECT_TRUE(fillers[i]->WaitClosed(deadline.Left())) << "a filler that " << stalls[i].where;
  }
  EXPECT_EQ(server.CountInLog(": no login within " + std::to_string(kLoginTimeout.count()) + " s"),
            fillers.size())
      << server.Log();
  // The places count as free once the connections are closed.
  const std::optional<std::string> info = server.QueryInfo(5s);
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("\"cnt\":1,"), std::string::npos) << *info;

  // The idle user has been connected for longer than the fillers and still gets answers.
  EXPECT_FALSE(user.closed());
  user.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(user_id, uint32_t{0}));
  user.Expect(CommandHeader::PlayerUpdateData);
  // A newcomer takes one of the places.
  TestClient newcomer(server.port());
  EXPECT_NE(newcomer.Login(ClientKeyAt(3)), user_id);
}

TEST(ServerLogin, CapacityZeroRefusesEverybody) {
  ServerProcess::Options options;
  options.config = R"({"port": @PORT@, "capacity": 0})";
  ServerProcess server(options);
  TestClient client(server.port());
  client.Expect(CommandHeader::ServerCrowded);
  EXPECT_TRUE(client.WaitClosed());
}

TEST(ServerLogin, WrongClientVersionIsRefusedAndTheConnectionKept) {
  ServerProcess server;
  TestClient client(server.port());
  client.Drain(200ms);
  const ClientKey& key = ClientKeyAt(0);
  const std::string digest = network::Encrypter::GetHash(key.public_der);
  client.Send(CommandHeader::ClientFingerprint, network::ClientFingerprintBody(digest, uint16_t{3}, client.udp_port()));
  EXPECT_EQ(client.Expect(CommandHeader::ClientVersionError).body, Serialize(uint32_t{1}));
  EXPECT_TRUE(client.Drain().empty());
  EXPECT_TRUE(client.ReceiveDatagrams(200ms).empty());
  EXPECT_FALSE(client.closed());
  EXPECT_EQ(server.CountInLog("INFO: Unsupported Client Version : v3\n"), 1u);
  EXPECT_EQ(server.CountInLog("Receive: 0x00000008"), 0u);

  // The right version still logs in on the same connection.
  client.Send(CommandHeader::ClientFingerprint,
              network::ClientFingerprintBody(digest, network::kClientVersion, client.udp_port()));
  EXPECT_EQ(client.Expect(CommandHeader::PublicKeyRequest).body, "");
}

TEST(ServerLogin, NewKeyThenReturningKey) {
  ServerProcess::Options options;
  options.config = R"({"port": @PORT@, "stage": "stage:Test"})";
  ServerProcess server(options);
  const ClientKey& key = ClientKeyAt(0);

  TestClient client(server.port());
  client.Expect(CommandHeader::FingerprintRequest);
  client.Expect(CommandHeader::WriteLimit);
  client.Send(CommandHeader::ClientFingerprint, FingerprintBody(key.public_der, client.udp_port()));
  // Five test datagrams to the announced port, then the request for the unknown key.
  const std::vector<std::string> datagrams = client.ReceiveDatagrams();
  EXPECT_EQ(datagrams, std::vector<std::string>(5, "QQO UDP Test Packet"));
  EXPECT_EQ(client.Expect(CommandHeader::PublicKeyRequest).body, "");
  EXPECT_TRUE(server.WaitForLog(
      "INFO: UDP destination is 127.0.0.1:" + std::to_string(client.udp_port()) + "\n"));
  EXPECT_TRUE(server.WaitForLog("INFO: Receive: 0x00000008 72byte from 127.0.0.1\n"));

  client.encrypter().SetPublicKey(key.public_der);
  client.encrypter().SetPrivateKey(key.private_der);
  client.Send(CommandHeader::ClientPublicKey, key.public_der);
  const Received common_key = client.Expect(CommandHeader::CommonKey);
  std::string encrypted_key, signature;
  uint32_t id = 0;
  ASSERT_EQ(Deserialize(common_key.body, encrypted_key, signature, id), common_key.body.size());
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(encrypted_key.size(), 384u);
  EXPECT_EQ(signature.size(), 384u);
  // Only this key's private half recovers the 16-byte key and 16-byte IV.
  EXPECT_EQ(client.encrypter().PrivateDecrypt(encrypted_key).size(), 32u);
  client.encrypter().SetCommonKey(encrypted_key);

  client.Send(CommandHeader::CommonKeyAck);
  const Received stage = client.Expect(CommandHeader::StageInfo);
  EXPECT_FALSE(stage.encrypted);
  EXPECT_EQ(stage.body, Serialize(std::string("stage:Test")));
  EXPECT_FALSE(client.Expect(CommandHeader::StartEncryptedSession).encrypted);
  client.EnableEncryption();
  client.Send(CommandHeader::AccountData, AccountDataBody("", "", "", client.udp_port()));
  const Received notify = client.Expect(CommandHeader::PlayerUpdateNotify);
  EXPECT_TRUE(notify.encrypted);
  EXPECT_EQ(notify.body, Serialize(uint32_t{1}, uint32_t{4}));
  client.Disconnect();

  // The same key again: the old account, without the public key request.
  TestClient again(server.port());
  EXPECT_EQ(again.Login(key), 1u);
  EXPECT_FALSE(again.asked_for_key());
  EXPECT_EQ(again.stage(), "stage:Test");
  // Another key: a new account.
  TestClient other(server.port());
  EXPECT_EQ(other.Login(ClientKeyAt(1)), 2u);
  EXPECT_TRUE(other.asked_for_key());
}

}  // namespace
