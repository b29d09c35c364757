// What a session may send in each state of its login, what it receives, proof of the private
// key, refused keys, short bodies and a server out of file descriptors, against the real server
// program.
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <gtest/gtest.h>

#include "network/client_commands.h"
#include "network/der.h"
#include "network/serializer.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::string_literals;
using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;

ClientKey MakeKey(unsigned bits) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PrivateKey private_key;
  private_key.GenerateRandomWithKeySize(rng, bits);
  return {network::der::Encode(CryptoPP::RSA::PublicKey(private_key)),
          network::der::Encode(private_key)};
}

class ServerGuards : public testing::Test {
 protected:
  ServerProcess server_;
};

TEST_F(ServerGuards, CommandsOfLaterStatesAreDroppedDuringLogin) {
  TestClient client(server_.port());
  client.Drain(200ms);
  client.Send(CommandHeader::UpdatePosition, network::UpdatePositionBody({1, 1, 1, 0, 0}));
  client.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{1}, uint32_t{0}));
  client.Send(CommandHeader::AccountData, AccountDataBody("Eve", "", "", 1));
  client.Send(CommandHeader::AccountPropertyChange, network::AccountPropertyChangeBody(163, "Eve"));
  client.Send(CommandHeader::SendJSON, "{}");
  client.Send(CommandHeader::CommonKeyAck);  // before any key was sent
  client.Send(CommandHeader::ClientPublicKey, ClientKeyAt(0).public_der);  // not asked for
  EXPECT_TRUE(client.Drain().empty());
  for (const char* name :
       {"UpdatePosition", "PlayerUpdateRequest", "AccountData", "AccountPropertyChange", "SendJSON",
        "CommonKeyAck", "ClientPublicKey"}) {
    EXPECT_TRUE(server_.WaitForLog("ERROR: Dropped "s + name + " from 127.0.0.1: not accepted"))
        << name;
  }
  EXPECT_EQ(server_.CountInLog("Invalid session id"), 0u);
  // The connection stays and logs in; nothing of the above was stored.
  EXPECT_EQ(client.Login(ClientKeyAt(0)), 1u);
  client.Drain();
  EXPECT_EQ(LoginFieldOf(client, 1), 1);
  client.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{1}, uint32_t{0}));
  EXPECT_EQ(client.Drain().back().body.find("Eve"), std::string::npos);
}

TEST_F(ServerGuards, LoginCommandsAreDroppedAfterLogin) {
  TestClient client(server_.port());
  client.Login(ClientKeyAt(0));
  client.Drain();
  client.ReceiveDatagrams(100ms);  // those of the login
  client.Send(CommandHeader::ClientFingerprint, FingerprintBody(ClientKeyAt(1).public_der, client.udp_port()));
  client.Send(CommandHeader::ClientPublicKey, ClientKeyAt(1).public_der);
  client.Send(CommandHeader::CommonKeyAck);
  EXPECT_TRUE(client.Drain().empty());
  EXPECT_TRUE(client.ReceiveDatagrams(100ms).empty());
  EXPECT_TRUE(server_.WaitForLog("ERROR: Dropped ClientFingerprint from 127.0.0.1: not accepted"));
  EXPECT_TRUE(server_.WaitForLog("ERROR: Dropped CommonKeyAck from 127.0.0.1: not accepted"));
  EXPECT_EQ(LoginFieldOf(client, 1), 1);  // still served
}

TEST_F(ServerGuards, NothingIsRelayedToSessionsThatHaveNotLoggedIn) {
  TestClient greeted(server_.port());  // greeted only
  greeted.Drain(200ms);
  TestClient keyed(server_.port());  // received its common key, did not acknowledge
  keyed.Drain(200ms);
  keyed.Send(CommandHeader::ClientFingerprint, FingerprintBody(ClientKeyAt(2).public_der, keyed.udp_port()));
  keyed.Expect(CommandHeader::PublicKeyRequest);
  keyed.Send(CommandHeader::ClientPublicKey, ClientKeyAt(2).public_der);
  keyed.Expect(CommandHeader::CommonKey);

  TestClient alice(server_.port());
  alice.Login(ClientKeyAt(0));
  TestClient bob(server_.port());
  bob.Login(ClientKeyAt(1));
  alice.Send(CommandHeader::SendJSON, "{}");
  alice.Send(CommandHeader::UpdatePosition, network::UpdatePositionBody({1, 1, 1, 0, 0}));
  alice.Send(CommandHeader::AccountPropertyChange, network::AccountPropertyChangeBody(163, "Alice"));
  bob.Disconnect();
  ASSERT_TRUE(server_.WaitForLog("Logout User: "));
  EXPECT_TRUE(greeted.Drain().empty());
  EXPECT_TRUE(keyed.Drain().empty());
}

TEST_F(ServerGuards, KnowingAPublicKeyIsNotEnoughToLogIn) {
  const ClientKey& victim_key = ClientKeyAt(0);
  {
    TestClient victim(server_.port());
    ASSERT_EQ(victim.Login(victim_key, AccountDataBody("Victim", "", "", 1)), 1u);
  }
  ASSERT_TRUE(server_.WaitForLog("Logout User: 1"));
  TestClient observer(server_.port());
  ASSERT_EQ(observer.Login(ClientKeyAt(1)), 2u);
  observer.Drain();
  const uint32_t revision_before = [&] {
    observer.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{1}, uint32_t{0}));
    uint32_t id = 0, revision = 0;
    Deserialize(observer.Expect(CommandHeader::PlayerUpdateData).body, id, revision);
    return revision;
  }();

  // The attacker knows the victim's public key (so its fingerprint) but not its private key.
  TestClient attacker(server_.port());
  attacker.Drain(200ms);
  attacker.Send(CommandHeader::ClientFingerprint, FingerprintBody(victim_key.public_der, attacker.udp_port()));
  const Received common_key = attacker.Expect(CommandHeader::CommonKey);
  std::string encrypted_key, signature;
  uint32_t id = 0;
  Deserialize(common_key.body, encrypted_key, signature, id);
  EXPECT_EQ(id, 1u);
  attacker.Send(CommandHeader::CommonKeyAck);
  attacker.Expect(CommandHeader::StageInfo);
  attacker.Expect(CommandHeader::StartEncryptedSession);
  // Unencrypted commands are dropped once the session is encrypted.
  attacker.Send(CommandHeader::AccountData, AccountDataBody("Mallory", "", "", 1));
  attacker.Send(CommandHeader::SendJSON, "{}");
  EXPECT_TRUE(server_.WaitForLog("Dropped an unencrypted SendJSON"));
  // Frames under a guessed key decrypt to noise: the session is closed.
  attacker.encrypter().InstallCommonKey(std::string(32, 'k'));
  attacker.EnableEncryption();
  // Twenty of them, so that none is taken for a command by chance.
  try {
    for (int i = 0; i < 20 && !attacker.closed(); ++i) {
      attacker.Send(CommandHeader::AccountData, AccountDataBody("Mallory", "", "", 1));
    }
  } catch (const std::runtime_error&) {
    // the server closed the connection while we were still sending
  }
  EXPECT_TRUE(attacker.WaitClosed());

  // The victim's account never logged in, nobody was told, and the attacker's name is nowhere.
  EXPECT_TRUE(observer.Drain().empty());
  EXPECT_EQ(LoginFieldOf(observer, 1), 0);
  observer.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{1}, uint32_t{0}));
  const std::string update = observer.Expect(CommandHeader::PlayerUpdateData).body;
  uint32_t revision_after = 0;
  Deserialize(update, id, revision_after);
  EXPECT_EQ(revision_after, revision_before);
  EXPECT_EQ(update.find("Mallory"), std::string::npos);
  EXPECT_EQ(server_.CountInLog("Logout User: 1"), 1u);
}

TEST_F(ServerGuards, AnotherFirstEncryptedCommandClosesTheSession) {
  // A client command of a later state, the datagram's header and a number without a meaning.
  const std::pair<int, std::string> firsts[] = {
      {static_cast<int>(CommandHeader::SendJSON), "SendJSON"},
      {0xE0, "ServerInfoRequest"},
      {0x55, "0x00000055"},
  };
  for (const auto& [header, name] : firsts) {
    SCOPED_TRACE(name);
    TestClient client(server_.port());
    client.LoginUntilEncrypted(ClientKeyAt(0));
    client.Send(header, "{}");
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(
        server_.WaitForLog("its first encrypted command was " + name + ", not AccountData"));
  }
  // An account data that does not decode completely closes it as well.
  TestClient other(server_.port());
  other.LoginUntilEncrypted(ClientKeyAt(1));
  other.Send(CommandHeader::AccountData, Serialize(uint16_t{163}, std::string("Bob")));  // no port
  EXPECT_TRUE(other.WaitClosed());
  EXPECT_EQ(server_.CountInLog("Logout User"), 0u);
  EXPECT_NE(server_.QueryInfo()->find("\"cnt\":0,"), std::string::npos);
}

TEST_F(ServerGuards, RefusedKeysCloseOnlyTheirConnectionAndUseNoId) {
  TestClient bystander(server_.port());
  bystander.Drain(200ms);
  ClientKey small = MakeKey(1024);
  ClientKey trailing = ClientKeyAt(3);
  trailing.public_der += '\0';
  const std::string refused[] = {"not a key", small.public_der, trailing.public_der, ""};
  for (const std::string& key : refused) {
    TestClient client(server_.port());
    client.Drain(200ms);
    client.Send(CommandHeader::ClientFingerprint, FingerprintBody(key, client.udp_port()));
    client.Expect(CommandHeader::PublicKeyRequest);
    client.Send(CommandHeader::ClientPublicKey, key);
    EXPECT_TRUE(client.WaitClosed());
  }
  EXPECT_TRUE(server_.WaitForLog("refused its public key: a key of 1024 bits"));
  EXPECT_TRUE(
      server_.WaitForLog("refused its public key: the key is not in its canonical encoding"));
  EXPECT_EQ(server_.CountInLog("refused its public key"), 4u);
  EXPECT_FALSE(bystander.closed());

  // A 2048-bit key is taken; the first account made still gets id 1.
  TestClient good(server_.port());
  EXPECT_EQ(good.Login(MakeKey(2048)), 1u);
  EXPECT_EQ(good.Expect(CommandHeader::PlayerUpdateNotify).body,
            Serialize(uint32_t{1}, uint32_t{4}));
}

TEST_F(ServerGuards, ShortBodiesAreDroppedAndTheConnectionKept) {
  TestClient client(server_.port());
  client.Drain(200ms);
  client.Send(CommandHeader::ClientFingerprint, "\x00\x00\x00\x40short"s);
  EXPECT_TRUE(server_.WaitForLog("ERROR: Dropped ClientFingerprint from 127.0.0.1: Malformed"));
  EXPECT_TRUE(client.Drain().empty());
  client.Login(ClientKeyAt(0));
  client.Drain();
  const std::string short_bodies[][2] = {
      {"\x07"s, "\x00\x01\x00"s},                         // UpdatePosition, 3 of 8 bytes
      {"\x0C"s, "\x00\x00\x01"s},                         // PlayerUpdateRequest, 3 of 8
      {"\x13"s, "\x00\x00\x00\xA3\x00\x00\x00\x09Bob"s},  // a name longer than the body
  };
  for (const auto& [header, body] : short_bodies) {
    client.Send(static_cast<unsigned char>(header[0]), body);
  }
  EXPECT_TRUE(server_.WaitForLog("ERROR: Dropped UpdatePosition from 127.0.0.1: Malformed"));
  EXPECT_TRUE(server_.WaitForLog("ERROR: Dropped PlayerUpdateRequest from 127.0.0.1: Malformed"));
  EXPECT_TRUE(server_.WaitForLog("ERROR: Dropped AccountPropertyChange from 127.0.0.1: Malformed"));
  EXPECT_TRUE(client.Drain().empty());
  EXPECT_EQ(LoginFieldOf(client, 1), 1);  // still served, nothing was stored
  EXPECT_EQ(server_.CountInLog("Bob"), 0u);
}

TEST(ServerGuardsProcess, AcceptWaitsWhileOutOfDescriptors) {
  ServerProcess::Options options;
  options.wrapper = {"prlimit", "--nofile=24:24", "--"};
  ServerProcess server(options);
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int i = 0; i < 30; ++i) clients.push_back(std::make_unique<TestClient>(server.port()));
  ASSERT_TRUE(server.WaitForLog("ERROR: Accept failed: "));
  const auto from = std::chrono::steady_clock::now();
  const size_t at_start = server.CountInLog("Accept failed");
  // It goes on trying while the connections wait...
  ASSERT_TRUE(server.WaitForLog("Accept failed", kGenerousWait, at_start + 5)) << server.Log();
  const size_t tries = server.CountInLog("Accept failed") - at_start;
  const auto measured = std::chrono::steady_clock::now() - from;
  // ...paced, not a hot loop: its tries lie 100 ms apart at least (one more may have been
  // made before `from` and logged after it).
  EXPECT_LE(tries, static_cast<size_t>(measured / 100ms) + 2) << "in " << (measured / 1ms) << " ms";

  // Once descriptors are free again, the server accepts again.
  clients.clear();
  TestClient late(server.port());
  late.Expect(CommandHeader::FingerprintRequest, 10s);
  EXPECT_TRUE(server.Running());
}

}  // namespace
