// What the client takes from a server: the commands of the key exchange only in the step of the
// login they belong to, once (a server cannot re-key a session or change its user id), no more
// received commands than its queue's bound, however fast the server writes, and of the players'
// fields no more than a server keeps.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "network/connection_log_limit.h"
#include "network/serializer.h"
#include "tests/client/net/client_test_support.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/network/flood_log_checks.h"
#include "tests/support/deadline.h"

namespace {

using namespace std::chrono_literals;
using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;
using Clock = std::chrono::steady_clock;

std::string DropLine(CommandHeader header, const std::string& step) {
  return "Dropped " + network::CommandName(header) + " from the server " + step;
}

TEST(UntrustedServer, KeyExchangeCommandsAfterTheLoginAreDropped) {
  ClientManagers managers;
  FakeServer server;
  const ClientKey& key = ClientKeyAt(0);
  ASSERT_NO_FATAL_FAILURE(LogIn(managers, server, key, 7));

  // The key of another session and another user id, then the rest of a login once more.
  network::Encrypter other;
  other.SetPublicKey(key.public_der);
  server.Send(CommandHeader::CommonKey, Serialize(other.GetEncryptedCommonKey(), std::string("sig"), uint32_t{99}));
  server.Send(CommandHeader::StartEncryptedSession);
  server.Send(CommandHeader::FingerprintRequest);
  server.Send(CommandHeader::PublicKeyRequest);
  // Behind them a notify of a newer revision: the first thing the client sends is its request,
  // still under the session's own key.
  server.Send(CommandHeader::PlayerUpdateNotify, Serialize(uint32_t{5}, uint32_t{3}));
  const Received request = server.Expect(CommandHeader::PlayerUpdateRequest, managers.Pump());
  EXPECT_TRUE(request.encrypted);
  uint32_t id = 0, held = 1;
  Deserialize(request.body, id, held);
  EXPECT_EQ(id, 5u);
  EXPECT_EQ(held, 0u);
  EXPECT_EQ(managers.commands->GetUserId(), 7u);

  const std::string log = managers.Log();
  for (CommandHeader header : {CommandHeader::CommonKey, CommandHeader::StartEncryptedSession,
                               CommandHeader::FingerprintRequest, CommandHeader::PublicKeyRequest}) {
    EXPECT_NE(log.find(DropLine(header, "after the key exchange")), std::string::npos)
        << network::CommandName(header) << "\n"
        << log;
  }
  EXPECT_EQ(log.find("AccountData was not sent"), std::string::npos) << log;

  // The session goes on both ways with its key.
  managers.commands->SendJSON("{\"type\":\"chat\",\"text\":\"still here\"}");
  const Received sent = server.Expect(CommandHeader::SendJSON, managers.Pump());
  EXPECT_EQ(sent.body, "{\"type\":\"chat\",\"text\":\"still here\"}");
  server.Send(CommandHeader::ReceiveJSON, Serialize(std::string("{\"id\":\"7\"}"), std::string("{\"back\":1}")));
  EXPECT_TRUE(managers.PumpUntil([&] { return managers.Log().find("{\"back\":1}") != std::string::npos; }));
  EXPECT_EQ(managers.commands->GetStatus(), CommandManager::kStatusConnected);
  EXPECT_EQ(managers.commands->GetUserId(), 7u);
}

// Every command of the key exchange sent out of its step, or a second time, is dropped; the
// login still runs through with the first common key.
TEST(UntrustedServer, KeyExchangeCommandsOutOfOrderAreDroppedDuringTheLogin) {
  ClientManagers managers;
  FakeServer server;
  const ClientKey& key = ClientKeyAt(1);
  managers.Connect("127.0.0.1", server.port(), key);
  ASSERT_TRUE(server.Accept(managers.Pump()));

  server.Send(CommandHeader::StartEncryptedSession);
  server.Send(CommandHeader::CommonKey, server.CommonKeyBody(key, 3));
  server.Send(CommandHeader::PublicKeyRequest);
  server.Send(CommandHeader::FingerprintRequest);
  server.Send(CommandHeader::FingerprintRequest);
  EXPECT_FALSE(server.Expect(CommandHeader::ClientFingerprint, managers.Pump()).encrypted);

  server.Send(CommandHeader::StartEncryptedSession);
  server.Send(CommandHeader::PublicKeyRequest);
  server.Send(CommandHeader::PublicKeyRequest);
  EXPECT_EQ(server.Expect(CommandHeader::ClientPublicKey, managers.Pump()).body, key.public_der);

  server.Send(CommandHeader::CommonKey, server.CommonKeyBody(key, 3));
  server.Send(CommandHeader::CommonKey, server.CommonKeyBody(key, 4));
  server.Expect(CommandHeader::CommonKeyAck, managers.Pump());

  server.Send(CommandHeader::StageInfo, Serialize(std::string(kKnownStage)));
  server.Send(CommandHeader::StartEncryptedSession);
  server.EncryptFromNowOn();
  server.Send(CommandHeader::StartEncryptedSession);
  ASSERT_EQ(managers.WaitForStatus(), CommandManager::kStatusConnected);
  const Received account = server.Expect(CommandHeader::AccountData, managers.Pump());
  EXPECT_TRUE(account.encrypted);
  EXPECT_EQ(account.body, managers.account->Serialize());
  EXPECT_EQ(managers.commands->GetUserId(), 3u);

  struct Drop {
    CommandHeader header;
    const char* step;
    size_t count;
  };
  const Drop drops[] = {
      {CommandHeader::StartEncryptedSession, "before the fingerprint request", 1},
      {CommandHeader::CommonKey, "before the fingerprint request", 1},
      {CommandHeader::PublicKeyRequest, "before the fingerprint request", 1},
      {CommandHeader::FingerprintRequest, "while the common key is awaited", 1},
      {CommandHeader::StartEncryptedSession, "while the common key is awaited", 1},
      {CommandHeader::PublicKeyRequest, "after the public key went out", 1},
      {CommandHeader::CommonKey, "while the start of the encrypted session is awaited", 1},
      {CommandHeader::StartEncryptedSession, "after the key exchange", 1},
  };
  ASSERT_TRUE(managers.PumpUntil([&] {
    return managers.Log().find(DropLine(CommandHeader::StartEncryptedSession, "after the key exchange")) !=
           std::string::npos;
  }));
  const std::string log = managers.Log();
  size_t all = 0;
  for (const Drop& drop : drops) {
    const std::string line = DropLine(drop.header, drop.step);
    EXPECT_EQ(CountOccurrences(log, line), drop.count) << line << "\n" << log;
    all += drop.count;
  }
  EXPECT_EQ(CountOccurrences(log, "Dropped "), all) << log;
}

// A server that writes far more than the queue's bound while the pump does not run: the queue
// never holds more than the bound and one command, and once the pump runs every command comes
// through in order and the session goes on.
struct FloodCase {
  const char* name;
  bool compressible;  // zeros shrink to a few hundred bytes on the wire; random bytes do not
};

void PrintTo(const FloodCase& c, std::ostream* out) { *out << c.name; }

class Flood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(Flood, TheQueueStaysWithinItsBound) {
  ClientManagers managers;
  FakeServer server;
  ASSERT_NO_FATAL_FAILURE(LogIn(managers, server, ClientKeyAt(2), 7));

  constexpr size_t kBodySize = 60000;
  constexpr size_t kTotalBytes = 64u << 20;
  constexpr size_t kCommands = kTotalBytes / kBodySize;
  static_assert(kTotalBytes > 4 * network::Client::kMaxQueuedBytes);
  std::string body(kBodySize, '\0');
  if (!GetParam().compressible) {
    std::mt19937 random(7);
    for (char& c : body) c = static_cast<char>(random());
  }
  // Each body carries its number in its first four bytes.
  auto numbered = [&](uint32_t n) {
    std::string b = body;
    b.replace(0, 4, Serialize(n));
    return b;
  };

  std::atomic<size_t> written{0};
  std::thread writer([&] {
    try {
      for (size_t i = 0; i < kCommands; ++i) {
        server.Send(CommandHeader::WriteLimit, numbered(static_cast<uint32_t>(i)));
        ++written;
      }
    } catch (const std::exception&) {
      // the client went away; the checks below tell
    }
  });

  network::Client* client = managers.client;
  const size_t limit = network::Client::kMaxQueuedBytes + network::Client::QueuedSize(
                                                             network::Command(CommandHeader::WriteLimit, body));
  size_t peak = 0;
  // Without the pump: sample until the queue has reached its bound and neither the writer nor
  // the queue has moved for a second since (a starved network thread may pause on the way).
  {
    size_t last_written = 0, last_queued = 0;
    auto still_since = Clock::now();
    const Deadline deadline(60s);
    while (!deadline.Passed()) {
      const size_t queued = client->QueuedBytes();
      peak = std::max(peak, queued);
      if (queued != last_queued || written != last_written) {
        last_queued = queued;
        last_written = written;
        still_since = Clock::now();
      } else if (Clock::now() - still_since > 1s && queued >= network::Client::kMaxQueuedBytes) {
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_LE(peak, limit);
  EXPECT_GE(peak, network::Client::kMaxQueuedBytes);
  if (!GetParam().compressible) {
    EXPECT_LT(written.load(), kCommands) << "the server was not held back";
  }

  // The pump's side: everything arrives, in order, and the queue stays bounded meanwhile.
  size_t received = 0;
  bool in_order = true;
  const Deadline deadline(120s);
  while (received < kCommands && !deadline.Passed()) {
    peak = std::max(peak, client->QueuedBytes());
    std::optional<network::Command> command = client->PopCommand();
    if (!command) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    if (command->GetHeader() != CommandHeader::WriteLimit) continue;
    uint32_t n = 0;
    Deserialize(command->GetBody(), n);
    in_order = in_order && n == received && command->GetBody().size() == kBodySize;
    ++received;
  }
  if (received < kCommands) managers.commands->SetClient(nullptr);  // ends the writer
  writer.join();
  ASSERT_EQ(received, kCommands);
  EXPECT_TRUE(in_order);
  EXPECT_LE(peak, limit);
  EXPECT_EQ(client->QueuedBytes(), 0u);

  managers.commands->SendJSON("{\"after\":\"flood\"}");
  EXPECT_EQ(server.Expect(CommandHeader::SendJSON, managers.Pump()).body, "{\"after\":\"flood\"}");
  EXPECT_EQ(managers.commands->GetStatus(), CommandManager::kStatusConnected);
}

INSTANTIATE_TEST_SUITE_P(UntrustedServer, Flood,
                         ::testing::Values(FloodCase{"Incompressible", false}, FloodCase{"Compressible", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that floods the client with what it drops: the client logs the first ones, then one
// notice, and their count when the connection ends; the session goes on meanwhile.
struct BadFlood {
  const char* name;
  size_t count;
  std::function<void(FakeServer&, size_t)> send;
  std::string line;  // the error line of one of them
};

void PrintTo(const BadFlood& flood, std::ostream* out) { *out << flood.name; }

class BadFloods : public testing::TestWithParam<BadFlood> {};

TEST_P(BadFloods, OnlyTheFirstLinesAndTheirCountAreLogged) {
  const BadFlood& flood = GetParam();
  ClientManagers managers;
  FakeServer server;
  ASSERT_NO_FATAL_FAILURE(LogIn(managers, server, ClientKeyAt(0), 7));
  const size_t before = managers.Log().size();
  flood.send(server, flood.count);

  // Behind them a notify of a newer revision: the client still answers it, once it has read
  // and dropped them all (half a million take a while under the sanitizers).
  server.Send(CommandHeader::PlayerUpdateNotify, Serialize(uint32_t{5}, uint32_t{3}));
  EXPECT_TRUE(server.Expect(CommandHeader::PlayerUpdateRequest, managers.Pump(), 90s).encrypted);
  ExpectFirstErrorsThenTheNotice(managers.Log().substr(before), flood.line, 32u * 1024);

  server.Reset();
  EXPECT_TRUE(managers.PumpUntil([&] { return managers.commands->GetStatus() == CommandManager::kStatusClosed; }));
  ExpectTheCountOfTheRest(managers.Log().substr(before), flood.count, 32u * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    UntrustedServer, BadFloods,
    testing::Values(
        // Half a million plain pieces on the encrypted session: the session drops them.
        BadFlood{"PlainPieces", 1 << 19,
                 [](FakeServer& server, size_t count) {
                   std::string pieces;
                   pieces.reserve(2 * count);
                   for (size_t i = 0; i < count; ++i) pieces += "A~";
                   server.SendRaw(pieces);
                 },
                 "ERROR: Dropped an unencrypted 0x00000041 from 127.0.0.1 on an encrypted session\n"},
        // Notifies too short for their layout: the command pump drops them.
        BadFlood{"ShortBodies", 2000,
                 [](FakeServer& server, size_t count) {
                   for (size_t i = 0; i < count; ++i) server.Send(CommandHeader::PlayerUpdateNotify, "\x01");
                 },
                 "ERROR: Dropped PlayerUpdateNotify: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Resident memory of this process in KiB.
size_t ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kQuarantineKiB = 256 * 1024;  // AddressSanitizer keeps freed memory this long
#else
constexpr size_t kQuarantineKiB = 0;
#endif

// A server that announces 200 players with names of 2 MiB and trips of 1 MiB (a real one keeps 32
// and 20 bytes): each name is cut to what a server keeps, each trip and address past its length
// dropped, one Error line says so, and the client's memory grows by
// no more than for 200 short names.
TEST(UntrustedServer, PlayerFieldsAreKeptWithinTheLengthsAServerKeeps) {
  ClientManagers managers;
  FakeServer server;
  ASSERT_NO_FATAL_FAILURE(LogIn(managers, server, ClientKeyAt(0), 7));
  const size_t before_log = managers.Log().size();
  constexpr uint32_t kPlayers = 200;
  const auto announce = [&](uint32_t first, const std::string& name, const std::string& trip,
                            const std::string& address) {
    for (uint32_t id = first; id < first + kPlayers; ++id) {
      server.Send(CommandHeader::PlayerUpdateData,
                  UpdateBody(id, 3).Login(true).Name(name).Text(164, trip).Text(240, address).UdpPort(1).str());
      // One at a time: the client's queue takes a few of these before it holds the server back.
      if (!managers.PumpUntil([&] { return managers.players->GetPlayer(id) != nullptr; })) return false;
    }
    return true;
  };
  // A name of Japanese characters, so that the cut falls inside one.
  std::string name = "a";
  while (name.size() < (2u << 20)) name += "\u30CA";
  // Within the 4 MiB of a frame with the name: a trip of 1 MiB and an address one byte too long.
  const std::string long_trip(1u << 20, 't');
  const std::string long_address(PlayerManager::kMaxIpAddressBytes + 1, '1');
  const size_t start = ResidentKiB();
  ASSERT_TRUE(announce(100, "short", "tripTRIPtripTRIPtrip", "10.0.0.1"));
  const size_t after_short = ResidentKiB();
  ASSERT_TRUE(announce(1000, name, long_trip, long_address));
  const size_t after_long = ResidentKiB();
  const size_t short_growth = after_short > start ? after_short - start : 0;
  const size_t long_growth = after_long > after_short ? after_long - after_short : 0;
  EXPECT_LT(long_growth, short_growth + 24 * 1024 + kQuarantineKiB) << "short " << short_growth << " KiB";

  const auto player = managers.players->GetPlayer(1000);
  ASSERT_TRUE(player);
  std::string cut = "a";
  while (cut.size() + 3 <= PlayerManager::kMaxNameBytes) cut += "\u30CA";
  EXPECT_EQ(player->GetName(), cut);
  EXPECT_EQ(player->GetTrip(), "");        // too long: dropped
  EXPECT_EQ(player->GetIpAddress(), "");   // likewise
  EXPECT_EQ(player->GetUdpPort(), 1);
  EXPECT_TRUE(player->IsLoggedIn());
  EXPECT_EQ(managers.players->GetPlayer(100)->GetTrip(), "tripTRIPtripTRIPtrip");
  const std::string grown = managers.Log().substr(before_log);
  EXPECT_EQ(CountOccurrences(grown, "longer than a server keeps"), 1u) << grown.substr(0, 4096);
  EXPECT_NE(grown.find("ERROR: Player 1000: the server sent a name of 2097154 bytes"), std::string::npos)
      << grown.substr(0, 4096);
}

}  // namespace
