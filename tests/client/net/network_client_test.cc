// The connection's ways to begin and to fail, against fake servers written here: every failure
// ends in status 3, the version refusal in 6, and a login that runs its key exchange sends the
// account data as its first encrypted command, before which nothing else may go out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "network/serializer.h"
#include "tests/client/net/client_test_support.h"
#include "tests/support/server/server_process.h"

namespace {

using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;

network::Client::Options ShortHandshake() {
  network::Client::Options options;
  options.handshake_timeout = std::chrono::milliseconds(300);
  return options;
}

// A UDP port held by this object for its life.
class HeldUdpPort {
 public:
  HeldUdpPort() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~HeldUdpPort() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

struct FailureCase {
  const char* name;
  // Connects `managers` and plays the server's part; the status must then become 3.
  std::function<void(ClientManagers& managers, FakeServer& server)> run;
  const char* log_text;  // a part of the error line
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ConnectionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConnectionFailure, EndsInStatusClosed) {
  ClientManagers managers;
  FakeServer server;
  GetParam().run(managers, server);
  EXPECT_EQ(managers.WaitForStatus(), CommandManager::kStatusClosed);
  EXPECT_NE(managers.Log().find(GetParam().log_text), std::string::npos) << managers.Log();
  // Nothing follows the report: the status stays.
  managers.commands->Update();
  EXPECT_EQ(managers.commands->GetStatus(), CommandManager::kStatusClosed);
}

const FailureCase kFailures[] = {
    {"RefusedPort",
     [](ClientManagers& m, FakeServer&) { m.Connect(FindFreePort()); },
     "failed: Connection refused"},
    {"UnresolvableHost",
     [](ClientManagers& m, FakeServer&) { m.Connect("host.invalid", 39390, ClientKeyAt(0)); },
     "Host lookup of host.invalid failed"},
    {"SilentAfterAccept",
     [](ClientManagers& m, FakeServer& server) {
       m.Connect(server.port(), ShortHandshake());
       ASSERT_TRUE(server.Accept(m.Pump()));
     },
     "The server did not finish the login within 300 ms"},
    {"SilentAfterFingerprint",
     [](ClientManagers& m, FakeServer& server) {
       m.Connect(server.port(), ShortHandshake());
       ASSERT_TRUE(server.Accept(m.Pump()));
       server.Send(CommandHeader::FingerprintRequest);
       server.Expect(CommandHeader::ClientFingerprint, m.Pump());
     },
     "The server did not finish the login within 300 ms"},
    {"ResetByServer",
     [](ClientManagers& m, FakeServer& server) {
       m.Connect(server.port());
       ASSERT_TRUE(server.Accept(m.Pump()));
       server.Send(CommandHeader::FingerprintRequest);
       server.Expect(CommandHeader::ClientFingerprint, m.Pump());
       server.Reset();
     },
     "was closed"},
    {"CommonKeyThatDoesNotDecrypt",
     [](ClientManagers& m, FakeServer& server) {
       m.Connect(server.port());
       ASSERT_TRUE(server.Accept(m.Pump()));
       server.Send(CommandHeader::FingerprintRequest);
       server.Expect(CommandHeader::ClientFingerprint, m.Pump());
       server.Send(CommandHeader::CommonKey, Serialize(std::string(384, 'k'), std::string("sig"), uint32_t{3}));
     },
     "failed while handling CommonKey"},
    {"UdpPortHeldByAnotherProgram",
     [](ClientManagers& m, FakeServer& server) {
       HeldUdpPort held;
       m.Connect("127.0.0.1", server.port(), ClientKeyAt(0), {}, held.port());
       m.WaitForStatus();
     },
     "The UDP socket could not be opened"},
    {"KeyThatDoesNotDecode",
     [](ClientManagers& m, FakeServer& server) {
       m.Connect("127.0.0.1", server.port(), ClientKey{"not a key", "not a key either"});
     },
     "The connection could not be started"},
};

INSTANTIATE_TEST_SUITE_P(Client, ConnectionFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientConnection, VersionRefusalGivesStatus6) {
  ClientManagers managers;
  FakeServer server;
  managers.Connect(server.port());
  ASSERT_TRUE(server.Accept(managers.Pump()));
  server.Send(CommandHeader::FingerprintRequest);
  server.Expect(CommandHeader::ClientFingerprint, managers.Pump());
  server.Send(CommandHeader::ClientVersionError, Serialize(uint32_t{1}));
  EXPECT_EQ(managers.WaitForStatus(), CommandManager::kStatusVersion);
  EXPECT_NE(managers.Log().find("INFO: Connection status: 6\n"), std::string::npos);
}

TEST(ClientConnection, FingerprintAnnouncesTheBoundUdpPortAndPublicKeyFollowsItsRequest) {
  ClientManagers managers;
  FakeServer server;
  const ClientKey& key = ClientKeyAt(1);
  managers.Connect("127.0.0.1", server.port(), key);
  ASSERT_TRUE(server.Accept(managers.Pump()));
  server.Send(CommandHeader::FingerprintRequest);
  const Received fingerprint = server.Expect(CommandHeader::ClientFingerprint, managers.Pump());
  std::string digest;
  uint16_t version = 0, udp_port = 0;
  Deserialize(fingerprint.body, digest, version, udp_port);
  EXPECT_EQ(digest, network::Encrypter::GetHash(key.public_der));
  EXPECT_EQ(version, 2);
  // Port 0 was asked for: the port that the system gave is the one announced, and it is bound.
  EXPECT_NE(udp_port, 0);
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(udp_port);
  EXPECT_NE(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(probe);

  server.Send(CommandHeader::PublicKeyRequest);
  const Received public_key = server.Expect(CommandHeader::ClientPublicKey, managers.Pump());
  EXPECT_EQ(public_key.body, key.public_der);
  EXPECT_EQ(managers.commands->GetStatus(), CommandManager::kStatusConnecting);
}

// The lookup blocks until the test lets it go, long after the client is gone: destruction does
// not wait for it (if it did, this test would hang).
TEST(ClientConnection, DestructionDoesNotWaitForASlowLookup) {
  struct Gate {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
  };
  auto gate = std::make_shared<Gate>();
  network::Client::Options options;
  options.resolver = [gate](const std::string&, uint16_t) {
    gate->entered.set_value();
    gate->released.wait();
    return network::HostLookup::Endpoints{};
  };
  ClientManagers managers;
  managers.Connect("slow.example", 39390, ClientKeyAt(0), options);
  gate->entered.get_future().wait();
  managers.commands->Update();
  EXPECT_EQ(managers.commands->GetStatus(), CommandManager::kStatusConnecting);
  managers.client = nullptr;
  managers.commands->SetClient(nullptr);  // closes and joins while the lookup still runs
  EXPECT_FALSE(managers.commands->HasClient());
  gate->release.set_value();
}

// The key exchange as a server runs it: after 18 the status is 2 while 3 still waits in the
// queue; until the pump takes 3 every send is refused, then 17 is the first encrypted command
// and carries the account, and sends go out behind it.
TEST(ClientConnection, AccountDataIsTheFirstEncryptedCommand) {
  ClientManagers managers;
  ASSERT_TRUE(managers.account->SetName("alice"));
  FakeServer server;
  const ClientKey& key = ClientKeyAt(0);
  managers.Connect("127.0.0.1", server.port(), key);
  ASSERT_TRUE(server.Accept(managers.Pump()));
  server.Handshake(key, 7, kKnownStage, managers.Pump());

  ASSERT_EQ(managers.WaitForStatus(), CommandManager::kStatusConnected);
  EXPECT_EQ(managers.commands->GetStageName(), kKnownStage);
  EXPECT_EQ(managers.commands->GetUserId(), 7u);
  // The pump stopped at the status change, so StartEncryptedSession has not been taken.
  EXPECT_FALSE(managers.commands->Send(CommandHeader::SendJSON, "{\"early\":1}"));
  managers.commands->SendJSON("{\"early\":2}");
  EXPECT_NE(managers.Log().find("Refused to send SendJSON: the login has not sent AccountData yet"),
            std::string::npos);

  const Received account = server.Expect(CommandHeader::AccountData, managers.Pump());
  EXPECT_TRUE(account.encrypted);
  EXPECT_EQ(account.body, managers.account->Serialize());
  EXPECT_NE(account.body.find("alice"), std::string::npos);

  // Only the steady state's commands go out, and only behind the account data.
  EXPECT_FALSE(managers.commands->Send(CommandHeader::ClientFingerprint, "x"));
  EXPECT_TRUE(managers.commands->Send(CommandHeader::SendJSON, "{\"late\":1}"));
  managers.commands->SendJSON("");  // nothing
  managers.commands->SendJSON("{\"late\":2}");
  const Received first = server.Expect(CommandHeader::SendJSON, managers.Pump());
  EXPECT_EQ(first.body, "{\"late\":1}");
  EXPECT_TRUE(first.encrypted);
  EXPECT_EQ(server.Expect(CommandHeader::SendJSON, managers.Pump()).body, "{\"late\":2}");

  // Sending from another thread goes the same way.
  std::thread([&] { EXPECT_TRUE(managers.commands->Send(CommandHeader::SendJSON, "{\"thread\":1}")); }).join();
  EXPECT_EQ(server.Expect(CommandHeader::SendJSON, managers.Pump()).body, "{\"thread\":1}");
}

TEST(ClientConnection, WithoutClientNothingIsSentAndTheIdIsZero) {
  ClientManagers managers;
  EXPECT_FALSE(managers.commands->HasClient());
  EXPECT_EQ(managers.commands->GetUserId(), 0u);
  EXPECT_FALSE(managers.commands->Send(CommandHeader::SendJSON, "{}"));
  managers.commands->Update();
  EXPECT_EQ(managers.commands->GetStatus(), CommandManager::kStatusConnecting);
}

// A server that takes nothing: the texts a card hands on wait in a bounded queue, and once it is
// full a further text is refused (the caller is told) while the connection stays. Once the
// server reads again, every text that went out arrives, in order, and sending goes on.
TEST(ClientConnection, TextsWaitInABoundedQueueAndThoseBeyondItAreRefused) {
  ClientManagers managers;
  FakeServer server;
  ASSERT_NO_FATAL_FAILURE(LogIn(managers, server, ClientKeyAt(0), 7));
  const std::string filler((1 << 20) - 32, 'x');
  int sent = 0;
  CommandManager::JsonSend result = CommandManager::JsonSend::kSent;
  // The kernel's buffers on the way take some of them before the queue fills.
  for (; sent < 200; ++sent) {
    result = managers.commands->SendJSON("{\"n\":" + std::to_string(sent) + ",\"p\":\"" + filler + "\"}");
    if (result != CommandManager::JsonSend::kSent) break;
  }
  ASSERT_EQ(result, CommandManager::JsonSend::kBacklog) << sent << " texts went out";
  EXPECT_LE(managers.client->UnsentBytes(), CommandManager::kMaxJsonBacklogBytes);
  // Refused again while the queue is as full (a small text would still fit).
  EXPECT_EQ(managers.commands->SendJSON("{\"refused\":\"" + filler + "\"}"), CommandManager::JsonSend::kBacklog);
  managers.commands->Update();
  EXPECT_EQ(managers.commands->GetStatus(), CommandManager::kStatusConnected);

  for (int i = 0; i < sent; ++i) {
    const Received text = server.Expect(CommandHeader::SendJSON, managers.Pump());
    ASSERT_EQ(text.body.rfind("{\"n\":" + std::to_string(i) + ",", 0), 0u) << i;
  }
  EXPECT_TRUE(managers.PumpUntil([&] { return managers.client->UnsentBytes() == 0; }));
  EXPECT_EQ(managers.commands->SendJSON("{\"after\":1}"), CommandManager::JsonSend::kSent);
  EXPECT_EQ(server.Expect(CommandHeader::SendJSON, managers.Pump()).body, "{\"after\":1}");
  EXPECT_EQ(managers.commands->GetStatus(), CommandManager::kStatusConnected);
}

}  // namespace
