// The places of one address, against the real server program with its default bounds: its
// connections that have not logged in hold only a few places, and all its connections a bounded
// number; past either it is refused at once with ServerCrowded while other addresses still get in.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "network/command_header.h"
#include "server/server_config.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using network::CommandHeader;

ServerProcess::Options DefaultBounds() {
  ServerProcess::Options options;
  options.loopback_logins = false;  // the defaults of every bound by address
  return options;
}

// The first reply of a new connection: FingerprintRequest when it got a place, ServerCrowded when
// it was refused.
int FirstReply(TestClient& client) {
  const std::optional<Received> received = client.Next();
  return received ? received->header : -1;
}

TEST(ServerPlaces, SilentConnectionsOfOneAddressLeaveThePlacesOfOthers) {
  const ServerConfig defaults;
  ServerProcess server(DefaultBounds());
  std::vector<std::unique_ptr<TestClient>> silent;
  int admitted = 0;
  for (int i = 0; i < defaults.capacity; ++i) {
    silent.push_back(std::make_unique<TestClient>(server.port(), "127.0.0.2"));
    const int reply = FirstReply(*silent.back());
    if (reply == static_cast<int>(CommandHeader::FingerprintRequest)) {
      ++admitted;
    } else {
      EXPECT_EQ(reply, static_cast<int>(CommandHeader::ServerCrowded)) << "connection " << i;
      EXPECT_TRUE(silent.back()->WaitClosed());
    }
  }
  EXPECT_EQ(admitted, defaults.waiting_per_address);
  EXPECT_TRUE(server.WaitForLog("Refuse Session from 127.0.0.2: its connections that have not logged in hold all its places"));
  // A newcomer of another address logs in while they stay.
  TestClient newcomer(server.port(), "127.0.0.3");
  EXPECT_NE(newcomer.Login(ClientKeyAt(0)), 0u);
  newcomer.Expect(CommandHeader::PlayerUpdateNotify);
}

TEST(ServerPlaces, LoggedInSessionsOfOneAddressAreBoundedAndGiveTheirPlacesBack) {
  const ServerConfig defaults;
  ASSERT_LT(defaults.sessions_per_address, defaults.capacity);
  ServerProcess server(DefaultBounds());
  std::vector<std::unique_ptr<TestClient>> users;
  for (int i = 0; i < defaults.sessions_per_address; ++i) {
    users.push_back(std::make_unique<TestClient>(server.port(), "127.0.0.4"));
    ASSERT_NE(users.back()->Login(ClientKeyAt(static_cast<size_t>(i) % 8)), 0u) << i;
    users.back()->Expect(CommandHeader::PlayerUpdateNotify);
  }
  {
    TestClient one_more(server.port(), "127.0.0.4");
    EXPECT_EQ(FirstReply(one_more), static_cast<int>(CommandHeader::ServerCrowded));
  }
  EXPECT_TRUE(server.WaitForLog("Refuse Session from 127.0.0.4: its connections hold all its places"));
  TestClient other(server.port(), "127.0.0.5");
  EXPECT_NE(other.Login(ClientKeyAt(0)), 0u);

  // One leaves: its place is the address's again.
  users.front()->Disconnect();
  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000001"));
  TestClient back(server.port(), "127.0.0.4");
  EXPECT_NE(back.Login(ClientKeyAt(1)), 0u);
}

}  // namespace
