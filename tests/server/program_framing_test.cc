// Frames that are damaged, split, joined, oversized or carry headers the server does not take,
// against the real server program: each is logged or ignored and costs at most its own
// connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "network/codec.h"
#include "network/utils.h"
#include "tests/server/server_process.h"
#include "tests/server/test_client.h"

namespace {

using namespace std::string_literals;
using network::CommandHeader;
using network::Utils::Serialize;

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
      Serialize(network::Encrypter::GetHash(key.public_der), uint16_t{2}, client.udp_port()),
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
                                     Serialize(uint32_t{1}, known), &other.encrypter());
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

}  // namespace
