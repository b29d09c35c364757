// The own figure apart from its physics: binding and swapping models, the start points, the
// motions it asks for, what it publishes, the sky, and its shadow image.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/world/character_body.h"
#include "platform/image.h"
#include "platform/model/camera.h"
#include "platform/model/model_kit.h"
#include "tests/client/world/world_test_scene.h"

namespace worldtest {
namespace {

constexpr int kW = FieldPlayer::kKeyForward;

class FieldPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Tree().empty()); }
  void TearDown() override { Input::Reset(); }

  // Steps until the pending model is swapped in (the kit loads it in the background).
  static bool StepUntilSwapped(Scene& scene) {
    for (int i = 0; i < 500 && scene.player->HasPendingModel(); ++i) {
      scene.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !scene.player->HasPendingModel();
  }
};

TEST_F(FieldPlayerTest, TheFirstModelIsBoundAtOnceWithItsMotionsAndMeasures) {
  Scene scene(kStage);
  FieldPlayer& player = *scene.player;
  EXPECT_EQ(player.GetModel().GetName(), "char:ソラノア:ほしかげ式");
  EXPECT_FALSE(player.HasPendingModel());
  EXPECT_NE(player.GetStandMotion(), -1);
  EXPECT_NE(player.GetWalkMotion(), -1);
  EXPECT_NE(player.GetRunMotion(), -1);
  EXPECT_FLOAT_EQ(player.GetHeight(), 1.6f);
  EXPECT_FLOAT_EQ(player.GetJumpTime(), CharacterBody::JumpTime(1.6f));
  EXPECT_FLOAT_EQ(player.GetJumpSpeed(), 7.745967f);
  EXPECT_FLOAT_EQ(player.GetShadowSize(), 0.35f);
  ASSERT_NE(player.GetBlender(), nullptr);
  EXPECT_EQ(player.GetBlender()->GetModel(), player.GetModel().GetHandle());
  // Its own kit model, not the player manager's.
  EXPECT_NE(player.GetModel().GetHandle(), scene.data->model.GetHandle());

  // A freshly bound model asks for run, then for stand: a motion is attached either way.
  scene.Step();
  EXPECT_EQ(player.GetCurrent().motion, player.GetRunMotion());
  EXPECT_NE(player.GetBlender()->GetCurrentAttachIndex(), -1);
  scene.Step();
  EXPECT_EQ(player.GetCurrent().motion, player.GetStandMotion());
}

TEST_F(FieldPlayerTest, MeasuresThatCannotBeUsedTakeTheirDefaults) {
  // "char:テスト:一枚" has height -1 and shadow size 0.
  Scene scene(kStage, kOneFrame);
  EXPECT_FLOAT_EQ(scene.player->GetHeight(), 1.58f);
  EXPECT_FLOAT_EQ(scene.player->GetShadowSize(), 0.35f);
  EXPECT_TRUE(std::isfinite(scene.player->GetJumpTime()));
  EXPECT_GT(scene.player->GetJumpTime(), 0.0f);
}

TEST_F(FieldPlayerTest, ALaterModelLoadsInTheBackgroundAndIsSwappedInOnceLoaded) {
  Scene scene(kSmallStage);
  FieldPlayer& player = *scene.player;
  const int old_handle = player.GetModel().GetHandle();
  scene.player->LoadModel(kUnknown);
  EXPECT_TRUE(player.HasPendingModel());
  EXPECT_EQ(player.GetModel().GetHandle(), old_handle);  // in use meanwhile
  ASSERT_TRUE(StepUntilSwapped(scene));
  EXPECT_EQ(player.GetModel().GetName(), "char:アンノウン:ささめ(ほしかげ)式");
  EXPECT_NE(player.GetModel().GetHandle(), old_handle);
  EXPECT_FALSE(player.GetModel().IsAsync());
  EXPECT_EQ(player.GetBlender()->GetModel(), player.GetModel().GetHandle());
  // The motions were named before the swap. The step that swapped it in asked for run, the
  // next asks for stand: one of the two is a motion change, which attaches a motion.
  EXPECT_NE(player.GetRunMotion(), -1);
  EXPECT_EQ(player.GetCurrent().motion, player.GetRunMotion());
  scene.Step();
  EXPECT_EQ(player.GetCurrent().motion, player.GetStandMotion());
  EXPECT_NE(player.GetBlender()->GetCurrentAttachIndex(), -1);
}

TEST_F(FieldPlayerTest, AFailedBackgroundLoadKeepsTheOldModel) {
  Scene scene(kSmallStage);
  FieldPlayer& player = *scene.player;
  const int old_handle = player.GetModel().GetHandle();
  const MotionBlender* old_blender = player.GetBlender();
  player.LoadModel(kBroken);
  ASSERT_TRUE(StepUntilSwapped(scene));
  EXPECT_EQ(player.GetModel().GetHandle(), old_handle);
  EXPECT_EQ(player.GetModel().GetName(), "char:ソラノア:ほしかげ式");
  EXPECT_EQ(player.GetBlender(), old_blender);
  EXPECT_GT(platform::GetMotionCount(old_handle), 0);
}

TEST_F(FieldPlayerTest, ARandomStartIsAStartPointOnItsFloorFromAbove) {
  Scene scene(kSmallStage);
  scene.player->SetRandomPosition();
  const glm::vec3 p = scene.player->GetPosition();
  bool found = false;
  for (const glm::vec3& point : kSmallStartPoints) {
    if (point.x != p.x || point.z != p.z) continue;
    found = true;
    // Over the terrace the floor from 20 above down is its top; elsewhere the ground.
    EXPECT_NEAR(p.y, point.z == 40.0f ? 2.0f : 0.0f, 1e-4f);
  }
  EXPECT_TRUE(found) << p.x << " " << p.z;
}

TEST_F(FieldPlayerTest, ResetGoesToTheNearestStartPointAndSearchesItsFloorFromBelow) {
  Scene scene(kSmallStage);
  struct Case {
    glm::vec3 from;
    glm::vec3 expected;
  };
  const Case cases[] = {
      {{1, 0, -12}, {0, 0, -10}},
      {{19, 5, 1}, {20, 0, 0}},
      // Over the terrace: the first surface from 100 below upwards is the ground under it.
      {{0, 2, 39}, {0, 0, 40}},
      // Equal distances: the earlier point.
      {{10, 0, -5}, {0, 0, -10}},
  };
  for (const Case& c : cases) {
    scene.player->PlaceAt(c.from, 0.0f);
    scene.player->ResetPosition();
    EXPECT_NEAR(glm::length(scene.player->GetPosition() - c.expected), 0.0f, 1e-4f)
        << c.from.x << " " << c.from.y << " " << c.from.z;
    EXPECT_EQ(scene.player->GetVerticalAcceleration(), 0.0f);
    EXPECT_EQ(scene.player->GetCurrent().velocity.y, 0.0f);
  }
}

TEST_F(FieldPlayerTest, ARequestedMotionWaitsForAStepWithoutAutomaticChangeAndKeepsPhase) {
  Scene scene(kSmallStage);
  scene.PlaceStanding({0, 0, -10}, 0.0f);
  scene.player->RequestMotion(L"walk");
  scene.Step(Keys({kW}));  // the automatic change to run comes first
  EXPECT_EQ(scene.player->GetBlender()->GetTotal(), FieldPlayer::kBlendMs);
  EXPECT_FALSE(scene.player->GetBlender()->GetKeepPhase());
  scene.Step(Keys({kW}));
  EXPECT_EQ(scene.player->GetBlender()->GetTotal(), FieldPlayer::kRequestBlendMs);
  EXPECT_TRUE(scene.player->GetBlender()->GetKeepPhase());
  EXPECT_EQ(scene.player->GetBlender()->GetCounter(), FieldPlayer::kRequestBlendMs - 16);

  // A name the model lacks asks for -1: the pose holds until the next change.
  scene.player->RequestMotion(L"dance");
  scene.Step(Keys({kW}));
  EXPECT_EQ(scene.player->GetBlender()->GetCurrentAttachIndex(), -1);
  scene.Step();  // stand: an automatic change attaches again
  EXPECT_NE(scene.player->GetBlender()->GetCurrentAttachIndex(), -1);
}

TEST_F(FieldPlayerTest, EachStepPublishesPositionFacingMotionAndSpeedAndCentresTheSky) {
  Scene scene(kStage);
  scene.PlaceStanding({0, 0, -10}, 0.5f);
  platform::SetCameraEyeAndTarget(glm::vec3(0, 100, 0), glm::vec3(123, 45, -678));
  scene.Step(Keys({FieldPlayer::kKeyJump}));
  scene.Step();
  const CharacterData& data = *scene.data;
  EXPECT_EQ(data.x, scene.player->GetPosition().x);
  EXPECT_EQ(data.y, scene.player->GetPosition().y);
  EXPECT_EQ(data.z, scene.player->GetPosition().z);
  EXPECT_EQ(data.angle, 0.5f);
  EXPECT_EQ(data.motion, scene.player->GetCurrent().motion);
  EXPECT_EQ(data.speed, scene.player->GetCurrent().velocity.y);
  EXPECT_GT(data.speed, 0.0f);
  EXPECT_EQ(platform::GetModelPosition(scene.stage->GetSkydome().GetHandle()), glm::vec3(123, 800, -678));
}

TEST_F(FieldPlayerTest, TheShadowImageGoesWithTheCharacter) {
  Scene scene(kSmallStage);
  const int image = scene.player->GetShadowTexture();
  ASSERT_NE(image, -1);
  EXPECT_TRUE(platform::IsValidImage(image));
  scene.player.reset();
  EXPECT_FALSE(platform::IsValidImage(image));
}

}  // namespace
}  // namespace worldtest
