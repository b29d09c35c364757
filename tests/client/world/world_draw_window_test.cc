// Drawing into a real window: the drop shadow pressed onto the ground under a figure, and a
// whole frame of the world (skydome, stage, the own figure) from the camera behind it.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "client/world/camera.h"
#include "client/world/character_manager.h"
#include "client/world/character_shadow.h"
#include "client/world/world_manager.h"
#include "platform/draw2d.h"
#include "platform/model/camera.h"
#include "platform/model_draw.h"
#include "platform/render_state3d.h"
#include "tests/client/world/world_test_scene.h"
#include "tests/support/wait_until.h"
#include "tests/support/platform/window_fixture.h"

namespace worldtest {
namespace {

class WorldDrawTest : public platform::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(Tree().empty());
    platform::SetCameraScreenSize(platform::testing::kWidth, platform::testing::kHeight);
  }
  static glm::ivec3 Rgb(const glm::vec3& screen) {
    const uint32_t p = Pixel(static_cast<int>(screen.x), static_cast<int>(screen.y));
    return glm::ivec3(p >> 24, (p >> 16) & 255, (p >> 8) & 255);
  }
};

TEST_F(WorldDrawTest, TheShadowDarkensTheGroundUnderTheFeetToAtMostHalfAndNothingBeyondItsRadius) {
  const Stage stage(kStage);
  const float s = stage.GetScale();
  const ShadowTexture texture;
  ASSERT_NE(texture.GetHandle(), -1);
  const glm::vec3 feet(0.0f, 0.0f, -200.0f);
  platform::SetCameraPerspective(1.0471976f);
  platform::SetCameraClipDistances(s, s * 700);
  platform::SetCameraEyeAndTarget(feet + glm::vec3(0, 60, -30), feet);
  platform::SetBackgroundColor(255, 255, 255);
  ASSERT_EQ(platform::Clear(), 0);
  DrawCharacterShadow(stage, feet, 1.6f, 0.35f, texture.GetHandle());
  platform::SaveScreenPng(OutputDir() + "/shadow.png", 0, 0, platform::testing::kWidth,
                          platform::testing::kHeight);

  const glm::ivec3 centre = Rgb(platform::ConvertWorldToScreen(feet));
  EXPECT_LT(centre.r, 160);  // black at up to half opacity over white
  EXPECT_GT(centre.r, 100);
  EXPECT_EQ(centre.r, centre.g);
  const float radius = 0.35f * s;
  for (const glm::vec3& off : {glm::vec3(radius * 1.5f, 0, 0), glm::vec3(0, 0, radius * 1.5f)}) {
    EXPECT_EQ(Rgb(platform::ConvertWorldToScreen(feet + off)), glm::ivec3(255, 255, 255));
  }
  const glm::ivec3 halfway = Rgb(platform::ConvertWorldToScreen(feet + glm::vec3(radius * 0.5f, 0, 0)));
  EXPECT_GT(halfway.r, centre.r);  // it fades towards its rim
  EXPECT_LT(halfway.r, 255);
  // The render state as drawing expects it afterwards.
  EXPECT_TRUE(platform::CurrentRenderState3D().lighting);
  EXPECT_FALSE(platform::CurrentRenderState3D().polygon_depth_test);
}

TEST_F(WorldDrawTest, AFrameShowsTheStageAndTheFigureFromBehind) {
  Scene scene(kStage);
  scene.PlaceStanding({0, 0, -10}, kFaceNorth);
  WorldManager world(nullptr, kStage);
  auto manager = std::make_shared<CharacterManager>();
  manager->Add(0, scene.player);
  manager->SetFocusId(0);
  world.AttachCharacters(manager);
  for (const int model : {scene.player->GetModel().GetHandle(), world.GetStage()->GetModel().GetHandle(),
                          world.GetStage()->GetSkydome().GetHandle()}) {
    ASSERT_TRUE(WaitUntil([&] { return platform::IsModelReadyToDraw(model); }))
        << "model " << model << " never became ready to draw";
  }
  platform::SetBackgroundColor(255, 0, 255);
  for (int i = 0; i < 30; ++i) world.GetCamera().Apply();  // the eye settles behind the figure
  ASSERT_EQ(platform::Clear(), 0);
  world.GetCamera().Draw();
  platform::SaveScreenPng(OutputDir() + "/world_frame.png", 0, 0, platform::testing::kWidth,
                          platform::testing::kHeight);

  // The figure's middle, and the ground in front of it, are drawn over the clear colour.
  const glm::vec3 feet = scene.player->GetPosition();
  const glm::vec3 body = feet + glm::vec3(0, 0.5f * scene.player->GetHeight() * scene.s(), 0);
  const glm::vec3 ground = feet + glm::vec3(0, 0, 3 * scene.s());
  for (const glm::vec3& point : {body, ground}) {
    const glm::vec3 screen = platform::ConvertWorldToScreen(point);
    ASSERT_GT(screen.z, 0.0f);
    ASSERT_LT(screen.z, 1.0f);
    EXPECT_NE(Rgb(screen), glm::ivec3(255, 0, 255)) << screen.x << " " << screen.y;
  }
  // The sky fills the top of the screen.
  EXPECT_NE(Rgb(glm::vec3(platform::testing::kWidth / 2, 2, 0)), glm::ivec3(255, 0, 255));
}

}  // namespace
}  // namespace worldtest
