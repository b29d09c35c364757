// Only the holder of an account's private key logs in as its user, against the real server
// program: a connection that took the session key of someone else's account (its fingerprint is
// public) hears nothing encrypted before it proves the key, so it has no cipher stream to forge
// the proof with; its failed proofs make its next attempts from its address wait, while the
// key's holder logs in from its own address at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/client_commands.h"
#include "network/command_header.h"
#include "network/framing.h"
#include "network/serializer.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using network::CommandHeader;
using network::serializer::Serialize;

constexpr const char* kVictimAddress = "127.0.0.2";
constexpr const char* kAttackerAddress = "127.0.0.3";
constexpr const char* kWatcherAddress = "127.0.0.4";

bool Is(const Received& received, CommandHeader header) { return received.header == static_cast<int>(header); }

// Waits at `client` until commands with each of the headers have come (others skipped).
void AwaitEach(TestClient& client, std::vector<CommandHeader> headers) {
  while (!headers.empty()) {
    const std::optional<Received> received = client.Next();
    ASSERT_TRUE(received) << "still awaited: " << network::CommandName(headers.front());
    std::erase_if(headers, [&](CommandHeader h) { return Is(*received, h); });
  }
}

// The attacker's half of a login with someone else's fingerprint: it gets the CommonKey (which it
// cannot decrypt), acknowledges it and is told that encryption has started. False when the server
// refused it before the CommonKey.
bool TakeSessionKeyOf(TestClient& attacker, const ClientKey& victim) {
  attacker.Expect(CommandHeader::FingerprintRequest);
  attacker.Expect(CommandHeader::WriteLimit);
  attacker.Send(CommandHeader::ClientFingerprint, FingerprintBody(victim.public_der, attacker.udp_port()));
  const std::optional<Received> reply = attacker.Next();
  if (!reply || !Is(*reply, CommandHeader::CommonKey)) return false;
  attacker.Send(CommandHeader::CommonKeyAck);
  attacker.Expect(CommandHeader::StageInfo);
  attacker.Expect(CommandHeader::StartEncryptedSession);
  return true;
}

// The frame of an AccountData whose plaintext is encrypted by the key stream `stream` (as long
// as the plaintext at least; zeros where it is unknown), the way one who learnt the stream from a
// frame of known content would make it.
std::string ForgedAccountData(const std::string& body, std::string stream) {
  std::string plain = static_cast<char>(CommandHeader::AccountData) + body;
  stream.resize(plain.size(), '\0');
  std::string layered(1, static_cast<char>(0xF1));
  for (size_t i = 0; i < plain.size(); ++i) layered += static_cast<char>(plain[i] ^ stream[i]);
  return network::framing::MakeFrame(layered);
}

// The name item (code 163) of an account's update as `asking` gets it from revision 0.
std::string UpdateOf(TestClient& asking, uint32_t id) {
  asking.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(id, uint32_t{0}));
  for (;;) {
    const std::optional<Received> received = asking.Next();
    if (!received) return {};
    if (Is(*received, CommandHeader::PlayerUpdateData)) return received->body;
  }
}

TEST(ServerKeyProof, TheSessionKeyOfAnotherAccountHearsNothingAndForgesNoLogin) {
  ServerProcess server;
  const ClientKey victim_key = ClientKeyAt(0);
  uint32_t victim_id = 0;
  {
    TestClient victim(server.port(), kVictimAddress);
    victim_id = victim.Login(victim_key, AccountDataBody("victim", "", "", victim.udp_port()));
    ASSERT_NE(victim_id, 0u);
    victim.Expect(CommandHeader::PlayerUpdateNotify);
  }
  ASSERT_TRUE(server.WaitForLog("Logout User: " + std::to_string(victim_id)));
  TestClient watcher(server.port(), kWatcherAddress);
  ASSERT_NE(watcher.Login(ClientKeyAt(1)), 0u);
  TestClient mover(server.port(), kAttackerAddress);
  const uint32_t mover_id = mover.Login(ClientKeyAt(2));
  ASSERT_NE(mover_id, 0u);
  AwaitEach(watcher, {CommandHeader::PlayerUpdateNotify});

  TestClient attacker(server.port(), kAttackerAddress);
  ASSERT_TRUE(TakeSessionKeyOf(attacker, victim_key));
  // Another user moves and chats; the watcher's copies show that the server made its relays.
  const std::string position = network::UpdatePositionBody({100, -200, 300, 4, 5});
  mover.Send(CommandHeader::UpdatePosition, position);
  mover.Send(CommandHeader::SendJSON, "{\"t\":\"hello\"}");
  AwaitEach(watcher, {CommandHeader::PlayerPosition, CommandHeader::ReceiveJSON});

  // A relayed position, had one come, is of known content: its ciphertext gives the key stream.
  std::vector<Received> heard;
  std::string stream;
  if (std::optional<Received> received = attacker.Next(1s)) {
    const std::string plain = static_cast<char>(CommandHeader::PlayerPosition) + Serialize(mover_id) + position;
    if (received->encrypted && received->ciphertext.size() == plain.size()) {
      for (size_t i = 0; i < plain.size(); ++i) stream += static_cast<char>(plain[i] ^ received->ciphertext[i]);
    }
    heard.push_back(std::move(*received));
  }
  attacker.SendRaw(ForgedAccountData(AccountDataBody("EV", "", "", attacker.udp_port()), stream));
  // Everything the server sends the attacker until it closes the connection.
  while (std::optional<Received> received = attacker.Next(10s)) heard.push_back(std::move(*received));
  EXPECT_TRUE(attacker.closed());
  for (const Received& received : heard) {
    EXPECT_FALSE(received.encrypted) << "an encrypted frame of " << received.ciphertext.size()
                                     << " bytes reached the session before its proof";
  }
  EXPECT_TRUE(server.WaitForLog("Closing the session of 127.0.0.3: "));
  EXPECT_EQ(server.CountInLog("the key's next attempt from this address waits 1 s"), 1u) << server.Log();

  // Nobody logged in, and the account is as its holder left it.
  const std::string update = UpdateOf(watcher, victim_id);
  EXPECT_NE(update.find("victim"), std::string::npos);
  EXPECT_EQ(update.find("EV"), std::string::npos);
  EXPECT_EQ(LoginFieldOf(watcher, victim_id), 0);
  EXPECT_EQ(server.CountInLog("Logout User: " + std::to_string(victim_id)), 1u);

  // Tried again at once from the attacker's address, the key waits there: within a few failures
  // an attempt is refused before any CommonKey.
  bool refused = false;
  for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
    TestClient again(server.port(), kAttackerAddress);
    if (!TakeSessionKeyOf(again, victim_key)) {
      refused = true;
    } else {
      again.SendRaw(ForgedAccountData(AccountDataBody("EV", "", "", again.udp_port()), {}));
    }
    EXPECT_TRUE(again.WaitClosed());
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(server.WaitForLog("failed its proof from this address; its next attempt may come in "));

  // The holder, from its own address, logs in at once.
  TestClient victim(server.port(), kVictimAddress);
  EXPECT_EQ(victim.Login(victim_key, AccountDataBody("victim", "", "", victim.udp_port())), victim_id);
  AwaitEach(watcher, {CommandHeader::PlayerUpdateNotify});
  EXPECT_EQ(LoginFieldOf(watcher, victim_id), 1);
  EXPECT_EQ(UpdateOf(watcher, victim_id).find("EV"), std::string::npos);
}

}  // namespace
