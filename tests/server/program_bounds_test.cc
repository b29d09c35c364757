// What one user or one address may cost the others, against the real server program: the bound
// on a relayed text, the public exponent of a key, accounts of keys never proved, login attempts
// by address and the bytes a session may have relayed a second.
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>

#include "network/client_commands.h"
#include "network/der.h"
#include "network/relay_bounds.h"
#include "network/serializer.h"
#include "network/session.h"
#include "server/server_session.h"
#include "tests/support/server/relay_latency.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::string_literals;
using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;
using Clock = std::chrono::steady_clock;

class ServerBounds : public testing::Test {
 protected:
  ServerProcess server_;
};

// A text within the bound is relayed whole; one past it (the largest frame the server reads
// among them, whose letters need no stuffing) is refused with a line naming its sender and its
// size, and the sender goes on.
TEST_F(ServerBounds, TextsPastTheRelayBoundAreRefusedAndTheSenderStays) {
  TestClient alice(server_.port());
  ASSERT_EQ(alice.Login(ClientKeyAt(0)), 1u);
  TestClient bob(server_.port());
  ASSERT_EQ(bob.Login(ClientKeyAt(1)), 2u);
  alice.Drain(1s);
  bob.Drain(1s);

  constexpr size_t kBound = network::kMaxJsonTextBytes;
  // The frame that fills what the server reads: its bound less 20 bytes.
  constexpr size_t kFrameFilling = network::Session::kMaxFrameSize - 20 - 3;
  struct Case {
    const char* what;
    size_t size;
    bool relayed;
  } cases[] = {
      {"at the bound", kBound, true},
      {"one byte past it", kBound + 1, false},
      {"filling the frame bound", kFrameFilling, false},
      {"small, after the refusals", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = c.size < 100 ? std::string("{}")
                                          : alice.TextWithoutStuffing(CommandHeader::SendJSON, "{\"t\":\"", c.size, "\"}");
    ASSERT_EQ(text.size(), c.size);
    alice.Send(CommandHeader::SendJSON, text);
    if (c.size == kFrameFilling) {
      ASSERT_LE(alice.last_frame_size(), network::Session::kMaxFrameSize);
      ASSERT_GE(alice.last_frame_size(), network::Session::kMaxFrameSize - 64);
    }
    if (c.relayed) {
      for (TestClient* client : {&alice, &bob}) {
        const std::optional<Received> received = NextText(*client, 30s);
        ASSERT_TRUE(received);
        EXPECT_TRUE(TextOf(*received) == text);
      }
    } else {
      EXPECT_TRUE(server_.WaitForLog("ERROR: Refused SendJSON of " + std::to_string(c.size) +
                                     " bytes from user 1 (127.0.0.1): a relayed text has at most " +
                                     std::to_string(kBound) + " bytes"));
    }
  }
  // Nothing else was relayed, and both are still there.
  EXPECT_TRUE(bob.Drain().empty());
  EXPECT_FALSE(alice.closed());
  EXPECT_FALSE(bob.closed());
}

// A key whose public exponent is longer than 32 bits is refused as a malformed key, before the
// server encrypts anything under it; e = 17 and e = 65537 log in.
TEST_F(ServerBounds, KeysWithExponentsPast32BitsAreRefusedBeforeAnyRsaWork) {
  CryptoPP::AutoSeededRandomPool rng;
  // A public key needs no private half to be sent: an odd 4096-bit modulus and the exponent.
  const auto public_key = [&rng](unsigned modulus_bits, unsigned exponent_bits) {
    CryptoPP::Integer n(rng, modulus_bits), e(rng, exponent_bits);
    n.SetBit(modulus_bits - 1);
    n.SetBit(0);
    e.SetBit(exponent_bits - 1);
    e.SetBit(0);
    CryptoPP::RSA::PublicKey key;
    key.Initialize(n, e);
    return network::der::Encode(key);
  };
  struct Refused {
    unsigned modulus_bits, exponent_bits;
  } refused[] = {{4096, 4095}, {2048, 33}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.exponent_bits);
    const std::string key = public_key(r.modulus_bits, r.exponent_bits);
    TestClient client(server_.port());
    client.Expect(CommandHeader::FingerprintRequest);
    client.Expect(CommandHeader::WriteLimit);
    client.Send(CommandHeader::ClientFingerprint, FingerprintBody(key, client.udp_port()));
    client.Expect(CommandHeader::PublicKeyRequest);
    client.Send(CommandHeader::ClientPublicKey, key);
    // No CommonKey: the connection ends without anything encrypted under the key.
    for (std::optional<Received> next = client.Next(); next; next = client.Next()) {
      EXPECT_NE(next->header, static_cast<int>(CommandHeader::CommonKey));
    }
    EXPECT_TRUE(client.closed());
    EXPECT_TRUE(server_.WaitForLog("refused its public key: a public exponent of " +
                                   std::to_string(r.exponent_bits) + " bits"));
  }
  for (const uint32_t exponent : {17u, 65537u}) {
    SCOPED_TRACE(exponent);
    CryptoPP::InvertibleRSAFunction made;
    made.Initialize(rng, 2048, exponent);
    const ClientKey key{network::der::Encode(CryptoPP::RSA::PublicKey(made)),
                        network::der::Encode(CryptoPP::RSA::PrivateKey(made))};
    TestClient client(server_.port());
    EXPECT_NE(client.Login(key), 0u);
    EXPECT_EQ(client.Expect(CommandHeader::PlayerUpdateNotify).header,
              static_cast<int>(CommandHeader::PlayerUpdateNotify));
  }
}

// The ids of the PlayerUpdateNotify that a client gets right after its login.
std::vector<uint32_t> AnnouncedIds(TestClient& client) {
  std::vector<uint32_t> ids;
  for (const Received& received : client.Drain(1s)) {
    if (received.header == static_cast<int>(CommandHeader::PlayerUpdateNotify)) ids.push_back(NotifyOf(received).first);
  }
  return ids;
}

// An account made for a key is told to nobody until its holder proved the key, and is dropped
// when its connection ends unproved; its id is not given out again.
TEST_F(ServerBounds, AKeyNeverProvedLeavesNoAccountThatOthersAreTold) {
  TestClient silent(server_.port());
  // The key is sent and the CommonKey taken; nothing follows.
  EXPECT_EQ(silent.LoginUntilEncrypted(ClientKeyAt(0)), 1u);
  EXPECT_TRUE(silent.asked_for_key());

  TestClient bob(server_.port());
  ASSERT_EQ(bob.Login(ClientKeyAt(1)), 2u);
  EXPECT_EQ(AnnouncedIds(bob), (std::vector<uint32_t>{2}));
  // Asked for by id, the unproved account answers nothing.
  bob.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{1}, uint32_t{0}));
  bob.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{2}, uint32_t{0}));
  const Received update = bob.Expect(CommandHeader::PlayerUpdateData);
  EXPECT_EQ(NotifyOf(update).first, 2u);

  silent.Disconnect();
  EXPECT_TRUE(server_.WaitForLog("Receive: 0x00000001 0byte"));
  TestClient carol(server_.port());
  ASSERT_EQ(carol.Login(ClientKeyAt(2)), 3u);
  EXPECT_EQ(AnnouncedIds(carol), (std::vector<uint32_t>{2, 3}));
  // The dropped key is a new key again: asked for, and given a new id.
  TestClient again(server_.port());
  EXPECT_EQ(again.Login(ClientKeyAt(0)), 4u);
  EXPECT_TRUE(again.asked_for_key());
  EXPECT_EQ(AnnouncedIds(again), (std::vector<uint32_t>{2, 3, 4}));
}

// Eight connections of one address repeat login attempts as fast as the server answers them:
// past the address's burst they are refused at once, before any RSA work, with one line; two
// users of other addresses chat on without noticing. (The latencies themselves are measured by
// bench/server_load; here the bound is generous.)
TEST(ServerLoginBound, OneAddressRepeatingLoginsIsRefusedWhileOthersChat) {
  constexpr int kBurst = 5;
  constexpr double kPerSecond = 4;
  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"capacity\": 100, \"login_burst\": " + std::to_string(kBurst) +
                   ", \"logins_per_second\": 4}";
  ServerProcess server(options);
  TestClient alice(server.port(), "127.0.0.2");
  ASSERT_EQ(alice.Login(ClientKeyAt(0)), 1u);
  TestClient bob(server.port(), "127.0.0.3");
  ASSERT_EQ(bob.Login(ClientKeyAt(1)), 2u);
  // The flooder's key is known to the server: each attempt would cost it a CommonKey.
  {
    TestClient first(server.port(), "127.0.0.4");
    ASSERT_EQ(first.Login(ClientKeyAt(2)), 3u);
  }
  alice.Drain(1s);
  bob.Drain(1s);
  const double idle = Percentile(RelayLatencies(alice, bob, 20), 0.5);

  std::atomic<bool> flooding{true};
  std::atomic<int> common_keys{0}, refused{0};
  std::vector<std::thread> flooders;
  const auto start = Clock::now();
  for (int i = 0; i < 8; ++i) {
    flooders.emplace_back([&] {
      while (flooding) {
        TestClient attempt(server.port(), "127.0.0.1");
        attempt.Send(CommandHeader::ClientFingerprint,
                     FingerprintBody(ClientKeyAt(2).public_der, attempt.udp_port()));
        for (std::optional<Received> next = attempt.Next(10s); next; next = attempt.Next(10s)) {
          if (next->header == static_cast<int>(CommandHeader::ServerCrowded)) ++refused;
          if (next->header == static_cast<int>(CommandHeader::CommonKey)) {
            ++common_keys;
            break;
          }
        }
      }
    });
  }
  // Let the flood pass its burst, then measure the chat beside it.
  EXPECT_TRUE(WaitUntil([&] { return refused >= 50; }, 30s));
  const std::vector<double> flooded = RelayLatencies(alice, bob, 50);
  flooding = false;
  for (std::thread& flooder : flooders) flooder.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  ASSERT_EQ(flooded.size(), 50u);
  EXPECT_LE(common_keys, kBurst + kPerSecond * seconds + 1) << seconds << " s";
  EXPECT_GE(common_keys, kBurst);
  EXPECT_EQ(server.CountInLog("Refusing logins from 127.0.0.1"), 1u);
  EXPECT_EQ(server.CountInLog("Refusing logins from 127.0.0.2"), 0u);
  RecordProperty("idle_ms", std::to_string(idle));
  RecordProperty("flooded_ms", std::to_string(Percentile(flooded, 0.5)));
  EXPECT_LT(Percentile(flooded, 0.5), idle + 25) << "idle " << idle << " ms";
  EXPECT_FALSE(alice.closed());
  EXPECT_FALSE(bob.closed());
}

// The number at the start of a flood text: {"n":<n>,...
int NumberOf(const std::string& text) {
  int n = -1;
  if (text.starts_with("{\"n\":")) std::from_chars(text.data() + 5, text.data() + text.size(), n);
  return n;
}

// One user sends 1 MiB texts as fast as the server takes them, beside two users who read: the
// server reads the sender no faster than its relay bound (what it sends: bytes times receivers), so the readers' queues never near their
// bound, both stay, and every text reaches both of them, in order.
TEST_F(ServerBounds, ASenderOfLargeTextsIsSlowedAndTheReadersGetEveryText) {
  TestClient sender(server_.port());
  ASSERT_EQ(sender.Login(ClientKeyAt(0)), 1u);
  TestClient readers[] = {TestClient(server_.port()), TestClient(server_.port())};
  ASSERT_EQ(readers[0].Login(ClientKeyAt(1)), 2u);
  ASSERT_EQ(readers[1].Login(ClientKeyAt(2)), 3u);
  sender.Drain(1s);
  for (TestClient& reader : readers) reader.Drain(1s);

  constexpr int kTexts = 10;
  constexpr size_t kTextBytes = 1 << 20;
  std::vector<int> got[2];
  std::vector<Clock::time_point> arrived;  // at the first reader
  std::vector<std::thread> reading;
  for (int r = 0; r < 2; ++r) {
    reading.emplace_back([&, r] {
      while (got[r].size() < kTexts) {
        const std::optional<Received> received = NextText(readers[r], 60s);
        if (!received) return;
        got[r].push_back(NumberOf(TextOf(*received)));
        if (r == 0) arrived.push_back(Clock::now());
      }
    });
  }
  const std::string filler(kTextBytes - 20, 'x');
  for (int i = 0; i < kTexts; ++i) {
    std::string text = "{\"n\":" + std::to_string(i) + ",\"p\":\"" + filler;
    text.resize(kTextBytes - 2, 'x');
    sender.Send(CommandHeader::SendJSON, text + "\"}");  // blocks while the server reads no more
    sender.Drain(0ms);
  }
  for (std::thread& thread : reading) thread.join();

  std::vector<int> all(kTexts);
  for (int i = 0; i < kTexts; ++i) all[i] = i;
  EXPECT_EQ(got[0], all);
  EXPECT_EQ(got[1], all);
  // The sender was held to the bound: the texts past the burst were relayed at the rate.
  using Bound = network::Server::ServerSession;
  ASSERT_EQ(arrived.size(), static_cast<size_t>(kTexts));
  const double span = std::chrono::duration<double>(arrived.back() - arrived.front()).count();
  // Each text is sent to its three receivers: the sender and the two readers.
  constexpr int kReceivers = 3;
  const double past_burst = (kTexts - 1) * kReceivers * (kTextBytes + Bound::kRelayCommandCost) - Bound::kRelayBurstBytes;
  RecordProperty("span_s", std::to_string(span));
  EXPECT_GE(span, 0.9 * past_burst / Bound::kRelayBytesPerSecond);
  EXPECT_EQ(server_.CountInLog("wait to be sent"), 0u);
  EXPECT_FALSE(sender.closed());
  EXPECT_FALSE(readers[0].closed());
  EXPECT_FALSE(readers[1].closed());
}

}  // namespace
