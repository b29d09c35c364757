// Steering the camera through a real window (the camera reacts only while the window has the
// focus): mouse drags with the cursor hidden and held in place, the left drag that turns the
// figure, pitch limits, the hat, wheel and slider zoom within their bounds, and ResetView.
#include <SDL.h>
#include <gtest/gtest.h>

#include <glm/vec2.hpp>

#include "client/world/camera.h"
#include "client/world/character_manager.h"
#include "client/world/world_manager.h"
#include "platform/input_device.h"
#include "tests/client/world/world_test_scene.h"
#include "tests/support/platform/window_fixture.h"

namespace worldtest {
namespace {

class CameraControlTest : public platform::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(Tree().empty());
    SendFocusEvent(true);
    ASSERT_TRUE(platform::IsWindowActive());
    scene_ = std::make_unique<Scene>(kSmallStage);
    scene_->PlaceStanding({0, 0, -10}, kFaceSouth);
    world_ = std::make_unique<WorldManager>(nullptr, kSmallStage);
    auto manager = std::make_shared<CharacterManager>();
    manager->Add(0, scene_->player);
    manager->SetFocusId(0);
    world_->AttachCharacters(manager);
    Input::Reset();
  }
  void TearDown() override {
    Input::Reset();
    platform::SetMouseCursorVisible(true);
  }

  Camera& camera() { return world_->GetCamera(); }
  const CameraView& view() { return camera().GetCurrentView(); }

  // One frame of the mouse: buttons held now and in the previous frame, the pointer at (x, y).
  void Mouse(bool right, bool left, bool prev_right, bool prev_left, int x, int y, int wheel = 0) {
    Input::prev_right_down = prev_right;
    Input::prev_left_down = prev_left;
    Input::mouse_x = x;
    Input::mouse_y = y;
    InputState input;
    input.right_down = right;
    input.left_down = left;
    input.wheel = wheel;
    camera().Control(input);
  }
  void Wheel(int notches) { Mouse(false, false, false, false, 0, 0, notches); }
  static glm::ivec2 Pointer() {
    int x = 0, y = 0;
    platform::GetMousePosition(&x, &y);
    return {x, y};
  }

  std::unique_ptr<Scene> scene_;
  std::unique_ptr<WorldManager> world_;
};

TEST_F(CameraControlTest, ARightDragTurnsTheViewWithTheCursorHiddenAndHeldInPlace) {
  Mouse(true, false, false, false, 100, 100);  // press
  EXPECT_TRUE(view().manual);
  EXPECT_FALSE(platform::IsMouseCursorVisible());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_EQ(scene_->player->GetTurnSource(), nullptr);  // the right button turns only the view

  Mouse(true, false, true, false, 130, 90);  // dragged 30 right, 10 up
  EXPECT_FLOAT_EQ(view().yaw, 30 * 0.005f);
  EXPECT_FLOAT_EQ(view().pitch, 0.34906587f - 10 * 0.005f);
  EXPECT_EQ(Pointer(), glm::ivec2(100, 100));  // put back at the anchor
  Mouse(true, false, true, false, 100, 120);
  EXPECT_FLOAT_EQ(view().pitch, 0.34906587f - 10 * 0.005f + 20 * 0.005f);

  Mouse(false, false, true, false, 100, 100);  // released
  EXPECT_TRUE(platform::IsMouseCursorVisible());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  EXPECT_TRUE(view().manual);  // the figure has not moved
  scene_->Step(Keys({FieldPlayer::kKeyRight}));
  ASSERT_TRUE(scene_->player->HasMoved());
  Mouse(false, false, false, false, 100, 100);
  EXPECT_FALSE(view().manual);  // and follows the facing again
}

TEST_F(CameraControlTest, ALeftDragTurnsTheFigureToTheViewAndKeysTurnTheViewWithIt) {
  Mouse(false, true, false, false, 200, 100);
  EXPECT_EQ(scene_->player->GetTurnSource(), &view().yaw);
  Mouse(false, true, false, true, 300, 100);  // 100 pixels: 0.5 radians
  scene_->Step();
  EXPECT_FLOAT_EQ(scene_->player->GetAngle(), 0.5f);  // faces where the camera looks
  scene_->Steps(3, Keys({FieldPlayer::kKeyRight}));   // turning by key turns the camera
  EXPECT_GT(scene_->player->GetAngle(), 0.5f);
  EXPECT_EQ(view().yaw, scene_->player->GetAngle());
  Mouse(false, false, false, true, 300, 100);
  EXPECT_EQ(scene_->player->GetTurnSource(), nullptr);
}

TEST_F(CameraControlTest, InTheAirTheDragTurnsPitchSixTimesSlowerThanYaw) {
  scene_->Step(Keys({FieldPlayer::kKeyJump}));
  ASSERT_NE(scene_->player->GetVerticalAcceleration(), 0.0f);
  Mouse(true, false, false, false, 100, 100);
  Mouse(true, false, true, false, 200, 200);
  EXPECT_FLOAT_EQ(view().yaw, 100 * 0.003f);
  EXPECT_FLOAT_EQ(view().pitch, 0.34906587f + 100 * 0.0005f);
}

TEST_F(CameraControlTest, PitchIsKeptWithinMinusFortyAndTwoHundredTwentyDegrees) {
  Mouse(true, false, false, false, 100, 100);
  Mouse(true, false, true, false, 100, -1000);
  EXPECT_FLOAT_EQ(view().pitch, -0.6963864f);
  Mouse(true, false, true, false, 100, 2000);
  EXPECT_FLOAT_EQ(view().pitch, 3.8222711f);
}

TEST_F(CameraControlTest, BothButtonsPressedInOneFrameCountAsARelease) {
  Mouse(true, true, false, false, 100, 100);
  EXPECT_FALSE(view().manual);
  EXPECT_TRUE(platform::IsMouseCursorVisible());
  EXPECT_EQ(scene_->player->GetTurnSource(), nullptr);
}

TEST_F(CameraControlTest, TheWheelZoomsInHalfStepsBetweenTwoAndTwentyAndResetViewKeepsIt) {
  for (int i = 0; i < 10; ++i) Wheel(1);
  EXPECT_EQ(view().distance, 2.0f);
  Wheel(1);
  EXPECT_EQ(view().distance, 2.0f);
  for (int i = 0; i < 40; ++i) Wheel(-1);
  EXPECT_EQ(view().distance, 20.0f);
  for (int i = 0; i < 6; ++i) Wheel(1);
  EXPECT_EQ(view().distance, 17.0f);
  EXPECT_EQ(camera().GetDefaultView().distance, 17.0f);

  // A drag and a hat press later, ResetView restores the view but the zoom.
  Mouse(true, false, false, false, 100, 100);
  Mouse(true, false, true, false, 150, 150);
  Mouse(false, false, true, false, 100, 100);
  camera().ResetView();
  EXPECT_EQ(view().distance, 17.0f);
  EXPECT_EQ(view().yaw, 0.0f);
  EXPECT_FLOAT_EQ(view().pitch, 0.34906587f);
  EXPECT_EQ(view().height_factor, 0.8f);
  EXPECT_FALSE(view().manual);
}

TEST_F(CameraControlTest, TheSliderZoomsByItsValueAndMayEndPastTheBounds) {
  Input::slider0 = 0.8;
  for (int i = 0; i < 40; ++i) camera().Control(InputState());
  EXPECT_LT(view().distance, 2.0f);
  EXPECT_GT(view().distance, 2.0f - 0.4f - 1e-4f);
  Input::slider0 = -0.8;
  for (int i = 0; i < 80; ++i) camera().Control(InputState());
  EXPECT_GT(view().distance, 20.0f);
  EXPECT_LT(view().distance, 20.4f + 1e-4f);
}

TEST_F(CameraControlTest, TheHatTurnsTheViewByStepsWithoutAPitchLimit) {
  Input::pov_x = 1.0;  // left
  camera().Control(InputState());
  EXPECT_TRUE(view().manual);
  EXPECT_FLOAT_EQ(view().yaw, -0.02f);
  Input::pov_x = 0.0;
  Input::pov_y = -1.0;  // up
  for (int i = 0; i < 200; ++i) camera().Control(InputState());
  EXPECT_NEAR(view().pitch, 0.34906587f + 200 * 0.02f, 1e-4f);
}

TEST_F(CameraControlTest, AnInactiveWindowNeitherTurnsNorZooms) {
  SendFocusEvent(false);
  ASSERT_FALSE(platform::IsWindowActive());
  Wheel(1);
  Mouse(true, false, false, false, 100, 100);
  Mouse(true, false, true, false, 200, 200);
  EXPECT_EQ(view().distance, 7.0f);
  EXPECT_EQ(view().yaw, 0.0f);
  EXPECT_FALSE(view().manual);
  EXPECT_TRUE(platform::IsMouseCursorVisible());
  SendFocusEvent(true);
}

}  // namespace
}  // namespace worldtest
