// The own position goes to the server as command 7 every 30 frames, its numbers cut to the
// body's small integers.
#include <gtest/gtest.h>

#include "client/world/player_manager.h"
#include "network/utils.h"
#include "tests/client/network/client_test_support.h"
#include "tests/client/network/fake_server.h"

namespace {

using namespace std::chrono_literals;
using network::CommandHeader;

TEST(PlayerManagerPosition, TheOwnPositionGoesOutEveryThirtyFrames) {
  ClientManagers managers;
  FakeServer server;
  const ClientKey& key = ClientKeyAt(0);
  managers.Connect("127.0.0.1", server.port(), key);
  ASSERT_TRUE(server.Accept(managers.Pump()));
  server.Handshake(key, 2, kKnownStage, managers.Pump());
  server.Expect(CommandHeader::AccountData, managers.Pump());
  ASSERT_TRUE(managers.PumpUntil(
      [&] { return managers.commands->GetStatus() == CommandManager::kStatusConnected; }));

  PlayerManager& players = *managers.players;
  players.CreateMyCharacter(L"");
  players.GetCharacterManager()->SetFocusId(0);
  CharacterData& me = *players.GetCharacterDataMap().at(0);
  me.x = 70000.9f;   // beyond 16 bits: its low 16 bits
  me.y = -1.7f;      // truncated toward zero
  me.z = 3.2f;
  me.angle = 300.7f;  // low 8 bits
  me.speed = 200.0f;  // held at 127

  const FakeServer::Idle nothing = [] {};
  while (PlayerManager::FrameCounter() % 30 != 0) players.Update();
  players.Update();
  const Received first = server.Expect(CommandHeader::UpdatePosition, nothing);
  int16_t x = 0, y = 0, z = 0;
  uint8_t angle = 0;
  int8_t speed = 0;
  network::Utils::Deserialize(first.body, x, y, z, angle, speed);
  EXPECT_EQ(x, static_cast<int16_t>(70000 - 65536));
  EXPECT_EQ(y, -1);
  EXPECT_EQ(z, 3);
  EXPECT_EQ(angle, 300 - 256);
  EXPECT_EQ(speed, 127);

  me.speed = -300.0f;
  for (int i = 0; i < 29; ++i) players.Update();
  EXPECT_FALSE(server.Next(nothing, 300ms).has_value()) << "sent before the 30th frame";
  players.Update();
  const Received second = server.Expect(CommandHeader::UpdatePosition, nothing);
  network::Utils::Deserialize(second.body, x, y, z, angle, speed);
  EXPECT_EQ(speed, -128);
}

}  // namespace
