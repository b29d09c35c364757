// The window's life: the frame loop's pump, flip and clear, closing, a refused second start,
// and an anti-aliased back buffer.
#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/draw2d.h"
#include "platform/instance_lock.h"
#include "platform/model/camera.h"
#include "platform/window.h"
#include "tests/support/platform/window_fixture.h"

namespace platform::testing {
namespace {

class WindowLifeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: window tests skipped";
  }
  void TearDown() override { End(); }
  static GraphicsMode Mode() {
    GraphicsMode mode;
    mode.width = 160;
    mode.height = 120;
    mode.hidden = true;
    mode.refresh_rate = 0;
    return mode;
  }
};

TEST_F(WindowLifeTest, FramesRunUntilTheWindowIsClosed) {
  ASSERT_EQ(Init(Mode()), 0);
  EXPECT_TRUE(IsInitialized());
  EXPECT_EQ(Init(Mode()), -1);  // once only
  int w = 0, h = 0;
  GetScreenSize(&w, &h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  // The camera knows the window's size before any 3D drawing: its target is mid-screen.
  const glm::vec3 target = ConvertWorldToScreen(GetCameraTarget());
  EXPECT_NEAR(target.x, 80.0f, 0.01f);
  EXPECT_NEAR(target.y, 60.0f, 0.01f);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(ProcessMessages());
    ASSERT_EQ(Flip(), 0);
    ASSERT_EQ(Clear(), 0);
  }
  // The back buffer holds what was drawn after the last clear until the next one.
  SetBackgroundColor(10, 20, 30);
  ASSERT_EQ(Clear(), 0);
  std::vector<uint8_t> p = ReadScreenPixels(80, 60, 1, 1);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[2], 30);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_FALSE(ProcessMessages());
  EXPECT_FALSE(ProcessMessages());  // stays closed
  End();
  EXPECT_FALSE(IsInitialized());
  EXPECT_EQ(Flip(), -1);
  EXPECT_EQ(Clear(), -1);
  EXPECT_FALSE(ProcessMessages());
}

TEST_F(WindowLifeTest, ASecondInstanceIsRefusedWhileTheLockIsHeld) {
  const std::string name = "qqo_kit_window_test_" + std::to_string(getpid());
  InstanceLock other;
  ASSERT_TRUE(other.Acquire(name));
  GraphicsMode mode = Mode();
  mode.single_instance_name = name;
  EXPECT_EQ(Init(mode), -1);
  EXPECT_FALSE(IsInitialized());
  other.Release();
  EXPECT_EQ(Init(mode), 0);
  End();
  unlink(InstanceLock::PathFor(name).c_str());
}

TEST_F(WindowLifeTest, AnAntialiasedBackBufferIsReadAndPresented) {
  GraphicsMode mode = Mode();
  mode.antialias_samples = 4;
  ASSERT_EQ(Init(mode), 0);
  DrawRectangle(10, 10, 50, 50, Rgb(0, 200, 100), true);
  std::vector<uint8_t> p = ReadScreenPixels(30, 30, 1, 1);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 200);
  EXPECT_EQ(p[2], 100);
  EXPECT_EQ(SaveScreenPng(std::string(QQO_TEST_OUTPUT_DIR) + "/antialiased.png", 0, 0, 160, 120), 0);
  EXPECT_EQ(Flip(), 0);
}

}  // namespace
}  // namespace platform::testing
