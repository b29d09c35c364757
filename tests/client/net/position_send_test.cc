// The own position goes to the server as command 7 every 30 frames, its numbers cut to the
// body's small integers; the rhythm holds however many frames the run has had.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/world/player_manager.h"
#include "network/serializer.h"
#include "tests/client/net/client_test_support.h"
#include "tests/client/net/fake_server.h"

namespace {

using namespace std::chrono_literals;
using network::CommandHeader;

// A logged-in client whose own character stands ready.
class PlayerManagerPosition : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LogIn(managers_, server_, ClientKeyAt(0), 2));
    managers_.players->CreateMyCharacter(L"");
    managers_.players->GetCharacterManager()->SetFocusId(0);
  }
  CharacterData& Me() { return *managers_.players->GetCharacterDataMap().at(0); }

  ClientManagers managers_;
  FakeServer server_;
};

TEST_F(PlayerManagerPosition, TheOwnPositionGoesOutEveryThirtyFrames) {
  PlayerManager& players = *managers_.players;
  FakeServer& server = server_;
  CharacterData& me = Me();
  me.x = 70000.9f;   // beyond 16 bits: its low 16 bits
  me.y = -1.7f;      // truncated toward zero
  me.z = 3.2f;
  me.angle = 300.7f;  // low 8 bits
  me.speed = 200.0f;  // held at 127

  const FakeServer::Idle nothing = [] {};
  while (PlayerManager::FramePhase() != 0) players.Update();
  players.Update();
  const Received first = server.Expect(CommandHeader::UpdatePosition, nothing);
  int16_t x = 0, y = 0, z = 0;
  uint8_t angle = 0;
  int8_t speed = 0;
  network::serializer::Deserialize(first.body, x, y, z, angle, speed);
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
  network::serializer::Deserialize(second.body, x, y, z, angle, speed);
  EXPECT_EQ(speed, -128);
}

TEST_F(PlayerManagerPosition, TheRhythmHoldsPastTwoToTheThirtyOneFrames) {
  // A run of 2^31 - 10 frames so far: the next hundred frames cross the end of a signed 32-bit
  // count. Each frame's x tells which frames sent.
  constexpr std::uint64_t kSkipped = (std::uint64_t{1} << 31) - 10;
  PlayerManager::SkipFrames((30 - PlayerManager::FramePhase()) % 30);  // a run of whole rhythms
  PlayerManager::SkipFrames(kSkipped);
  for (int frame = 0; frame < 100; ++frame) {
    Me().x = static_cast<float>(frame);
    managers_.players->Update();
  }
  std::vector<int16_t> sent;
  const FakeServer::Idle nothing = [] {};
  while (const auto command = server_.Next(nothing, sent.size() < 4 ? 30s : 300ms)) {
    ASSERT_EQ(command->header, static_cast<int>(CommandHeader::UpdatePosition));
    int16_t x = 0, y = 0, z = 0;
    uint8_t angle = 0;
    int8_t speed = 0;
    network::serializer::Deserialize(command->body, x, y, z, angle, speed);
    sent.push_back(x);
  }
  const int16_t first = static_cast<int16_t>((30 - kSkipped % 30) % 30);
  EXPECT_EQ(sent, (std::vector<int16_t>{first, static_cast<int16_t>(first + 30),
                                        static_cast<int16_t>(first + 60),
                                        static_cast<int16_t>(first + 90)}));
}

}  // namespace
