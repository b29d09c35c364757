// Another player's figure following the positions the network reports: snapping from afar,
// standing when near, walking and running towards the target, and falling off a ledge.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "client/world/player_character.h"
#include "platform/image.h"
#include "platform/model/model_kit.h"
#include "tests/client/world/world_test_scene.h"

namespace worldtest {
namespace {

class PlayerCharacterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Tree().empty());
    stage_ = std::make_shared<Stage>(kSmallStage);
    data_.id = 7;
    data_.model = ModelLoader::Instance().LoadByName(kSora, false, ModelRole::kCharacter);
    ASSERT_NE(data_.model.GetHandle(), -1);
  }
  // A figure whose model stands at start, heading for target.
  std::unique_ptr<PlayerCharacter> Make(const glm::vec3& start, const glm::vec3& target) {
    platform::SetModelPosition(data_.model.GetHandle(), start);
    SetTarget(target);
    return std::make_unique<PlayerCharacter>(&data_, stage_, timer_);
  }
  void SetTarget(const glm::vec3& target) {
    data_.target_x = target.x;
    data_.target_y = target.y;
    data_.target_z = target.z;
  }
  void Step(PlayerCharacter& figure, int ms = 16) {
    timer_->Tick(timer_->GetCurrentMs() + ms);
    figure.Update();
  }
  glm::vec3 ModelPosition() const { return platform::GetModelPosition(data_.model.GetHandle()); }
  glm::vec3 DataPosition() const { return glm::vec3(data_.x, data_.y, data_.z); }

  std::shared_ptr<Stage> stage_;
  std::shared_ptr<Timer> timer_ = std::make_shared<Timer>(std::int64_t{0});
  CharacterData data_;
};

TEST_F(PlayerCharacterTest, FarFromItsTargetItIsPlacedThereWithItsFacing) {
  auto figure = Make({0, 0, -10}, {0, 0, -10 - 3});
  Step(*figure);
  Step(*figure);
  const float facing = data_.angle;
  const int motion = figure->GetCurrentMotion();
  SetTarget({0, 0, 200});  // 200 or more away
  Step(*figure);
  EXPECT_EQ(ModelPosition(), glm::vec3(0, 0, 200));
  EXPECT_EQ(DataPosition(), glm::vec3(0, 0, 200));
  EXPECT_EQ(data_.angle, facing);
  EXPECT_EQ(figure->GetCurrentMotion(), motion);
}

TEST_F(PlayerCharacterTest, ItClosesInAtThreeTimesTheDistanceAndStandsWithinTwoUnits) {
  auto figure = Make({0, 0, -10}, {0, 0, -40});
  Step(*figure);
  // min(3 × 30, 80) = 80 units a second: 1.28 in 16 ms, towards -z, facing it.
  EXPECT_NEAR(data_.z, -10 - 80 * 0.016f, 1e-4f);
  EXPECT_NEAR(data_.angle, std::atan2(0.0f, 30.0f), 1e-6f);
  EXPECT_FLOAT_EQ(figure->GetSpeed(), 80.0f);
  EXPECT_EQ(figure->GetCurrentMotion(), platform::FindMotion(data_.model.GetHandle(), L"run"));

  float remaining = std::fabs(data_.z + 40);
  for (int i = 0; i < 400 && remaining > 2.0f; ++i) {
    Step(*figure);
    const float now = std::fabs(data_.z + 40);
    EXPECT_LT(now, remaining);  // never overshoots
    remaining = now;
  }
  EXPECT_LE(remaining, 2.0f);
  Step(*figure);
  const glm::vec3 stopped = ModelPosition();
  Step(*figure);
  EXPECT_EQ(ModelPosition(), stopped);
  EXPECT_EQ(figure->GetCurrentMotion(), platform::FindMotion(data_.model.GetHandle(), L"stand"));
}

TEST_F(PlayerCharacterTest, ItWalksUpToTwelvePointThreeUnitsASecondAndRunsAbove) {
  const int walk = platform::FindMotion(data_.model.GetHandle(), L"walk");
  const int run = platform::FindMotion(data_.model.GetHandle(), L"run");
  struct Case {
    float distance;
    int motion;
  };
  // 0.205 units a frame at 16 ms: 12.8 units a second, that is 3 × 4.27.
  for (const Case& c : {Case{4.0f, walk}, Case{4.2f, walk}, Case{4.3f, run}, Case{20.0f, run}}) {
    auto figure = Make({0, 0, -10}, {c.distance, 0, -10});
    Step(*figure);
    EXPECT_EQ(figure->GetCurrentMotion(), c.motion) << c.distance;
  }
}

TEST_F(PlayerCharacterTest, OffALedgeItFallsAndLandsOnTheFloorBelow) {
  // From the ledge (top 5) over its south edge to a point far off on the terrace (top 2). (A
  // target within 2 units holds the figure where it is, in the air too.)
  auto figure = Make({-12, 5, 42.5f}, {25, 2, 36});
  // In the air the vertical speed grows by (J / 5) × (1 / T) × (-6.5 × s) × dt a frame and the
  // height changes by (J / 5) × speed × dt, until the floor is met.
  const float s = stage_->GetScale();
  const float h = figure->GetHeight();
  const float jump = 2.0f * std::sqrt(15.0f) / 5.0f;
  const float jump_time = std::sqrt(2.0f * h / 9.8f) + std::sqrt(0.8f * h / 9.8f);
  const float dt = 0.016f;
  float speed = 0.0f;
  int falling_frames = 0;
  bool airborne = false;
  for (int i = 0; i < 200; ++i) {
    const bool was_airborne = figure->IsAirborne();
    const float y = data_.y;
    Step(*figure);
    airborne = airborne || figure->IsAirborne();
    if (!was_airborne || std::fabs(data_.y - 2.0f) < 1e-4f) continue;  // on the ledge, or landed
    speed += jump * (1.0f / jump_time) * (-6.5f * s) * dt;
    EXPECT_NEAR(data_.y - y, jump * speed * dt, 1e-4f) << "falling frame " << falling_frames;
    ++falling_frames;
  }
  EXPECT_TRUE(airborne);
  // A fall of 3 units at (J / 5)^2 × 6.5 / T ≈ 16.7 units per second squared: about 36 frames.
  EXPECT_GT(falling_frames, 30);
  EXPECT_LT(falling_frames, 40);
  EXPECT_NEAR(data_.y, 2.0f, 1e-3f);
  EXPECT_NEAR(glm::length(glm::vec3(data_.x, data_.y, data_.z) - glm::vec3(25, 2, 36)), 0.0f, 2.0f);
}

TEST_F(PlayerCharacterTest, MeasuresComeFromTheModelAndTheShadowImageGoesWithIt) {
  auto figure = Make({0, 0, 0}, {0, 0, 0});
  EXPECT_FLOAT_EQ(figure->GetHeight(), 1.6f);
  EXPECT_FLOAT_EQ(figure->GetShadowSize(), 0.35f);
  const int image = figure->GetShadowTexture();
  ASSERT_NE(image, -1);
  EXPECT_TRUE(platform::IsValidImage(image));
  figure.reset();
  EXPECT_FALSE(platform::IsValidImage(image));
  EXPECT_NE(data_.model.GetHandle(), -1);  // the model belongs to the data
  EXPECT_NE(platform::GetMotionCount(data_.model.GetHandle()), -1);
}

}  // namespace
}  // namespace worldtest
