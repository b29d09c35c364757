// Account data, revisions, update blobs, property changes and the trip text, against the real
// server program.
#include <gtest/gtest.h>

#include "network/client_commands.h"
#include "network/serializer.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using namespace std::string_literals;
using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;

std::string Item(uint16_t code, const std::string& text) { return Serialize(code, text); }

// The trip of the secret text "secret".
const std::string kTripOfSecret = "HRAtWkg##lS]+(~z#Zob";

class ServerAccounts : public testing::Test {
 protected:
  void SetUp() override {
    alice_ = std::make_unique<TestClient>(server_.port());
    ASSERT_EQ(alice_->Login(ClientKeyAt(0),
                            AccountDataBody("Alice", "secret", "char:a:b", alice_->udp_port())),
              1u);
  }
  std::pair<uint32_t, uint32_t> NextNotify(TestClient& client) {
    return NotifyOf(client.Expect(CommandHeader::PlayerUpdateNotify));
  }
  std::string Request(TestClient& client, uint32_t id, uint32_t known) {
    client.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(id, known));
    return client.Expect(CommandHeader::PlayerUpdateData).body;
  }

  ServerProcess server_;
  std::unique_ptr<TestClient> alice_;
};

TEST_F(ServerAccounts, AccountDataSetsFieldsAndUpdatesCarryWhatIsNewer) {
  // Creation 1, login 2, address 3, UDP port 4, name 5, trip 6, model name 7.
  EXPECT_EQ(NextNotify(*alice_), std::make_pair(1u, 7u));
  const std::string login = "\x00\x02\x01"s;
  const std::string name = Item(163, "Alice");
  const std::string trip = Item(164, kTripOfSecret);
  const std::string model = Item(165, "char:a:b");
  const std::string address = Item(240, "127.0.0.1");
  const std::string port = Serialize(uint16_t{241}, alice_->udp_port());
  const std::string head = Serialize(uint32_t{1}, uint32_t{7});

  EXPECT_EQ(Request(*alice_, 1, 0), head + login + name + trip + model + address + port);
  EXPECT_EQ(Request(*alice_, 1, 4), head + name + trip + model);
  EXPECT_EQ(Request(*alice_, 1, 6), head + model);
  // At the current revision (or past it) nothing is sent: the next reply is the one after.
  alice_->Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{1}, uint32_t{7}));
  alice_->Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{1}, uint32_t{9}));
  EXPECT_EQ(Request(*alice_, 1, 5), head + trip + model);
  // An account that does not exist: nothing.
  alice_->Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(uint32_t{9}, uint32_t{0}));
  EXPECT_TRUE(alice_->Drain().empty());
  EXPECT_TRUE(server_.WaitForLog("Receive: 0x0000000c 8byte from 127.0.0.1", kGenerousWait, 7));
}

TEST_F(ServerAccounts, SecondUserLearnsEveryAccountAndTheFirstLearnsOfIt) {
  alice_->Drain();
  TestClient bob(server_.port());
  ASSERT_EQ(bob.Login(ClientKeyAt(1)), 2u);
  // Bob: every account in ascending order; Alice: Bob's.
  EXPECT_EQ(NextNotify(bob), std::make_pair(1u, 7u));
  EXPECT_EQ(NextNotify(bob), std::make_pair(2u, 4u));
  EXPECT_EQ(NextNotify(*alice_), std::make_pair(2u, 4u));
  EXPECT_TRUE(alice_->Drain().empty());
  EXPECT_TRUE(bob.Drain().empty());
  // Bob has no name yet: "???" from its creation.
  EXPECT_EQ(Request(*alice_, 2, 3),
            Serialize(uint32_t{2}, uint32_t{4}, uint16_t{241}, bob.udp_port()));
  EXPECT_EQ(Request(*alice_, 2, 0).substr(8, 2 + 4 + 3 + 3), "\x00\x02\x01"s + Item(163, "???"));
}

TEST_F(ServerAccounts, PropertyChangesAnnounceOnlyRealChanges) {
  TestClient bob(server_.port());
  bob.Login(ClientKeyAt(1));
  bob.Drain();
  alice_->Drain();
  const auto change = [&](uint32_t code, const std::string& value) {
    alice_->Send(CommandHeader::AccountPropertyChange, network::AccountPropertyChangeBody(code, value));
  };

  change(163, "Alicia");
  EXPECT_EQ(NextNotify(*alice_), std::make_pair(1u, 8u));
  EXPECT_EQ(NextNotify(bob), std::make_pair(1u, 8u));

  // The same name, an unknown code, a name too long, an empty model name: nothing changes.
  change(163, "Alicia");
  change(166, "anything");
  change(163, std::string(33, 'n'));
  change(165, "");
  EXPECT_TRUE(bob.Drain().empty());
  EXPECT_TRUE(alice_->Drain().empty());
  EXPECT_TRUE(server_.WaitForLog("Receive: 0x00000013", kGenerousWait, 5));

  // A new trip is stored as its trip text.
  change(164, "secret2");
  EXPECT_EQ(NextNotify(bob), std::make_pair(1u, 9u));
  const std::string update = Request(bob, 1, 8);
  std::string trip;
  Deserialize(update.substr(10), trip);
  EXPECT_EQ(update.substr(8, 2), "\x00\xA4"s);
  EXPECT_EQ(trip.size(), 20u);
  EXPECT_NE(trip, kTripOfSecret);
  EXPECT_EQ(update.find("secret2"), std::string::npos);
  change(164, "secret");
  EXPECT_EQ(NextNotify(bob), std::make_pair(1u, 10u));
  EXPECT_EQ(Request(bob, 1, 9), Serialize(uint32_t{1}, uint32_t{10}) + Item(164, kTripOfSecret));
}

// The account data proves the key once; repeated after the login, it is refused with a line,
// changes nothing and brings no announcements, however often it comes.
TEST_F(ServerAccounts, AccountDataAfterLoginIsRefused) {
  alice_->Drain();
  for (int i = 0; i < 20; ++i) {
    alice_->Send(CommandHeader::AccountData, AccountDataBody("Alice", "", "char:c:d", 1));
  }
  EXPECT_TRUE(server_.WaitForLog("ERROR: Dropped AccountData from 127.0.0.1: not accepted after its login"));
  // Still the revision of the login (7), and the model name of the login.
  EXPECT_EQ(Request(*alice_, 1, 6), Serialize(uint32_t{1}, uint32_t{7}) + Item(165, "char:a:b"));
  EXPECT_TRUE(alice_->Drain().empty());
  EXPECT_FALSE(alice_->closed());
}

}  // namespace
