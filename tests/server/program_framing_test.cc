// Frames that are damaged, split, joined, oversized or carry headers the server does not take,
// against the real server program: each is logged or ignored and costs at most its own
// connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "network/client_commands.h"
#include "network/codec.h"
#include "network/connection_log_limit.h"
#include "common/log_rate_bucket.h"
#include "network/serializer.h"
#include "server/server_session.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/server/relay_latency.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::string_literals;
using network::CommandHeader;
using network::ConnectionLogLimit;
using network::serializer::Serialize;

// The log of one connection grows by no more than this under any amount of garbage.
constexpr size_t kFewKilobytes = 32 * 1024;

class ServerFraming : public testing::Test {
 protected:
  ServerProcess server_;
};

TEST_F(ServerFraming, EmptyAndDamagedFramesAreDroppedAndTheConnectionKept) {
  TestClient client(server_.port());
  client.Drain(200ms);
  client.SendRaw("~");                           // an empty piece
  client.SendRaw("\x7d~"s);                      // a piece that unstuffs to nothing
  client.SendRaw("\xF0\x00~"s);                  // a compression layer without its head
  client.SendRaw("\xF0\x00\x50\x12\x34\x56~"s);  // a block that does not decompress
  EXPECT_TRUE(server_.WaitForLog("ERROR: ", kGenerousWait, 4)) << server_.Log();
  EXPECT_TRUE(client.Drain().empty());
  EXPECT_EQ(client.Login(ClientKeyAt(0)), 1u);
  // The login was read after the four pieces: every line they make is logged by now.
  EXPECT_EQ(server_.CountInLog("ERROR: Too short data"), 3u) << server_.Log();
  EXPECT_EQ(server_.CountInLog("ERROR: "), 4u) << server_.Log();
}

TEST_F(ServerFraming, SplitAndJoinedFramesAreDecodedInOrder) {
  TestClient client(server_.port());
  client.Drain(200ms);
  const ClientKey& key = ClientKeyAt(0);
  const std::string frame = network::Codec::Encode(
      CommandHeader::ClientFingerprint,
      FingerprintBody(key.public_der, client.udp_port()),
      nullptr);
  for (const char byte : frame) {
    client.SendRaw(std::string(1, byte));
    std::this_thread::sleep_for(1ms);
  }
  client.Expect(CommandHeader::PublicKeyRequest);

  TestClient other(server_.port());
  other.Login(ClientKeyAt(1));
  other.Drain();
  // Three requests in one write: three replies, in order.
  std::string joined;
  for (uint32_t known : {0u, 1u, 2u}) {
    joined += network::Codec::Encode(CommandHeader::PlayerUpdateRequest,
                                     network::PlayerUpdateRequestBody(uint32_t{1}, known), &other.encrypter());
  }
  other.SendRaw(joined);
  for (uint32_t known : {0u, 1u, 2u}) {
    const std::string update = other.Expect(CommandHeader::PlayerUpdateData).body;
    EXPECT_EQ(update.substr(0, 8), Serialize(uint32_t{1}, uint32_t{4})) << known;
  }
}

TEST_F(ServerFraming, AnEndlessFrameEndsOnlyItsOwnConnection) {
  TestClient bystander(server_.port());
  bystander.Login(ClientKeyAt(0));
  bystander.Drain();
  TestClient flooder(server_.port());
  flooder.Drain(200ms);
  const std::string chunk(1 << 20, 'x');
  try {
    for (int i = 0; i < 8 && !flooder.closed(); ++i) flooder.SendRaw(chunk);
  } catch (const std::runtime_error&) {
    // the server closed the connection while we were still sending
  }
  EXPECT_TRUE(flooder.WaitClosed());
  EXPECT_TRUE(server_.WaitForLog("without its end"));
  bystander.Send(CommandHeader::SendJSON, "{}");
  bystander.Expect(CommandHeader::ReceiveJSON);
}

TEST_F(ServerFraming, HeadersTheServerDoesNotTakeAreIgnored) {
  TestClient client(server_.port());
  client.Login(ClientKeyAt(0));
  client.Drain();
  TestClient other(server_.port());
  other.Login(ClientKeyAt(1));
  other.Drain();
  client.Drain();
  ASSERT_TRUE(server_.WaitForLog("Receive: 0x00000011", kGenerousWait, 2)) << server_.Log();
  const size_t log_size = server_.Log().size();
  // The datagram's header over TCP, a server-to-client command and a number without a meaning.
  client.Send(0xE0, "");
  client.Send(CommandHeader::ReceiveJSON, Serialize(std::string("{}"), std::string("{}")));
  client.Send(0x55, "x");
  EXPECT_TRUE(client.Drain().empty());
  EXPECT_TRUE(other.Drain(100ms).empty());
  EXPECT_EQ(server_.Log().size(), log_size) << server_.Log().substr(log_size);

  // A ConnectionClosed over the wire naming the other user logs nobody out.
  client.Send(CommandHeader::ConnectionClosed, Serialize(uint32_t{2}));
  EXPECT_TRUE(server_.WaitForLog("it is never sent"));
  EXPECT_TRUE(other.Drain().empty());
  EXPECT_EQ(server_.CountInLog("Logout User"), 0u);
  client.Send(CommandHeader::SendJSON, "{}");
  EXPECT_EQ(other.Expect(CommandHeader::ReceiveJSON).header, 21);
}

TEST_F(ServerFraming, AConnectionResetAtOnceLeavesTheServerAccepting) {
  // Connections closed with a reset instead of an orderly end.
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server_.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  TestClient after(server_.port());
  after.Expect(CommandHeader::FingerprintRequest);
  EXPECT_TRUE(server_.Running());
}

// Connections that stream pieces that do not decode, before and after a login: each is closed
// once its pieces pass their small count, with one line, and its lines stay within its bound;
// two users beside them chat on.
struct Flood {
  const char* name;
  std::string piece;
  bool logged_in;    // sent after a login, else before it
  std::string line;  // the error line of one piece
};

const Flood kFloods[] = {
    {"empty pieces", "~", false, "ERROR: Too short data\n"},
    {"encryption markers alone", "\xF1~"s, false, "ERROR: Too short data\n"},
    {"compression layers without a block", "\xF0\xFF\xFF~"s, false, "ERROR: Broken LZ4 block: 0 bytes"},
    {"unencrypted after the login", "A~", true, "ERROR: Dropped an unencrypted 0x00000041 from"},
};

TEST(ServerFloods, ConnectionsStreamingMalformedPiecesAreClosedAfterTheirCount) {
  ServerProcess server;
  TestClient alice(server.port(), "127.0.0.2");
  ASSERT_NE(alice.Login(ClientKeyAt(0)), 0u);
  TestClient bob(server.port(), "127.0.0.3");
  ASSERT_NE(bob.Login(ClientKeyAt(1)), 0u);
  alice.Drain(500ms);
  bob.Drain(500ms);
  const size_t before = server.Log().size();

  std::vector<std::unique_ptr<TestClient>> flooders;
  for (size_t i = 0; i < std::size(kFloods); ++i) {
    flooders.push_back(std::make_unique<TestClient>(server.port()));
    if (kFloods[i].logged_in) ASSERT_NE(flooders.back()->Login(ClientKeyAt(2 + i)), 0u);
  }
  constexpr size_t kPieces = 1 << 16;
  std::vector<std::thread> streaming;
  for (size_t i = 0; i < flooders.size(); ++i) {
    streaming.emplace_back([&, i] { flooders[i]->SendRepeatedUntilClosed(kFloods[i].piece, kPieces); });
  }
  for (size_t i = 0; i < flooders.size(); ++i) {
    SCOPED_TRACE(kFloods[i].name);
    EXPECT_TRUE(flooders[i]->WaitClosed());
  }
  for (std::thread& thread : streaming) thread.join();
  const std::string closing = "of its pieces did not decode";
  ASSERT_TRUE(server.WaitForLog(closing, kGenerousWait, flooders.size())) << server.Log().substr(before, 8192);
  alice.Send(CommandHeader::SendJSON, "{}");
  EXPECT_TRUE(NextText(bob));

  const std::string grown = server.Log().substr(before);
  EXPECT_EQ(CountOccurrences(grown, "more than " + std::to_string(network::Server::ServerSession::kMaxMalformedPieces) +
                                        " of its pieces did not decode\n"),
            flooders.size())
      << grown.substr(0, 8192);
  for (const Flood& flood : kFloods) {
    SCOPED_TRACE(flood.name);
    // Empty pieces and encryption markers alone share their line. Each connection logs its pieces
    // up to the one that passes the count, and nothing after it.
    const size_t sharing = std::count_if(std::begin(kFloods), std::end(kFloods), [&](const Flood& f) { return f.line == flood.line; });
    EXPECT_EQ(CountOccurrences(grown, flood.line), sharing * (network::Server::ServerSession::kMaxMalformedPieces + 1))
        << grown.substr(0, 8192);
  }
  EXPECT_LT(grown.size(), flooders.size() * kFewKilobytes);
}

// Many connections, each under its own bound, still cannot add up to more than the process
// lets through: a burst, then a few lines a second, whatever the number of connections.
TEST(ServerFloods, GarbageOfManyConnectionsStaysWithinTheProcessBound) {
  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"capacity\": 100}";
  ServerProcess server(options);
  constexpr size_t kConnections = 30;
  constexpr size_t kPieces = 2000;
  // Each alone may write the lines of its malformed pieces and the line that closes it.
  static_assert(kConnections * (network::Server::ServerSession::kMaxMalformedPieces + 1) > 2 * LogRateBucket::kBurst);
  const size_t before = server.Log().size();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<TestClient>> clients;
  for (size_t i = 0; i < kConnections; ++i) {
    clients.push_back(std::make_unique<TestClient>(server.port()));
    clients.back()->SendRepeatedUntilClosed("~", kPieces);
    // Closed once its pieces passed their count.
    ASSERT_TRUE(clients.back()->WaitClosed()) << "connection " << i;
  }
  EXPECT_TRUE(server.WaitForLog("Receive: 0x00000001 0byte", 30s, kConnections));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const std::string grown = server.Log().substr(before);
  const double bound = LogRateBucket::kBurst +
                       seconds * (LogRateBucket::kLinesPerSecond + 1) + 1;
  EXPECT_LE(static_cast<double>(CountOccurrences(grown, "ERROR: ")), bound)
      << "in " << seconds << " s\n" << grown.substr(0, 8192);
  EXPECT_GE(CountOccurrences(grown, "ERROR: Too short data\n"), ConnectionLogLimit::kLoggedLines);
}

}  // namespace
