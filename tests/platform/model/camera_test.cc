// The 3D camera: world points to screen pixels and a depth that lies in (0, 1) exactly for
// points inside the view volume.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/model/camera.h"

namespace {

class Camera : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetCameraScreenSize(640, 480);
    platform::SetCameraPerspective(1.0471976f);
    platform::SetCameraClipDistances(20.0f, 14000.0f);
    platform::SetCameraEyeAndTarget({0, 0, -100}, {0, 0, 0});
  }
};

TEST_F(Camera, TargetInTheMiddleRightIsRightUpIsUp) {
  const glm::vec3 centre = platform::ConvertWorldToScreen({0, 0, 0});
  EXPECT_NEAR(centre.x, 320.0f, 1e-3f);
  EXPECT_NEAR(centre.y, 240.0f, 1e-3f);
  EXPECT_GT(centre.z, 0.0f);
  EXPECT_LT(centre.z, 1.0f);
  // Looking along +z in a left-handed world, +x is to the right and +y up (screen y down).
  EXPECT_GT(platform::ConvertWorldToScreen({10, 0, 0}).x, 330.0f);
  EXPECT_LT(platform::ConvertWorldToScreen({0, 10, 0}).y, 230.0f);
  // The top edge of the view at the target's distance: tan(30 degrees) * 100 up.
  EXPECT_NEAR(platform::ConvertWorldToScreen({0, 100 * std::tan(0.5235988f), 0}).y, 0.0f, 0.05f);
  // Farther points lie deeper.
  EXPECT_LT(centre.z, platform::ConvertWorldToScreen({0, 0, 500}).z);
  EXPECT_EQ(platform::GetCameraPosition(), glm::vec3(0, 0, -100));
  EXPECT_EQ(platform::GetCameraTarget(), glm::vec3(0, 0, 0));
}

TEST_F(Camera, DepthLeavesTheUnitRangeOutsideTheViewVolume) {
  struct Row {
    glm::vec3 point;
    bool inside;
  };
  const Row rows[] = {
      {{0, 0, -110}, false},    // behind the eye
      {{0, 0, -95}, false},     // in front of it but nearer than the near plane
      {{0, 0, -100}, false},    // at the eye
      {{0, 0, -79}, true},      // just past the near plane
      {{0, 0, 13899}, true},    // just before the far plane
      {{0, 0, 13950}, false},   // beyond it
  };
  for (const Row& r : rows) {
    const float z = platform::ConvertWorldToScreen(r.point).z;
    EXPECT_EQ(z > 0.0f && z < 1.0f, r.inside) << r.point.z << " gives " << z;
  }
}

TEST_F(Camera, SettingsKeepSaneValuesAndAnEyeAboveItsTargetStillWorks) {
  platform::SetCameraClipDistances(-1.0f, 10.0f);
  platform::SetCameraClipDistances(50.0f, 40.0f);
  EXPECT_FLOAT_EQ(platform::GetCameraNear(), 20.0f);
  EXPECT_FLOAT_EQ(platform::GetCameraFar(), 14000.0f);
  platform::SetCameraPerspective(0.0f);
  EXPECT_FLOAT_EQ(platform::GetCameraFov(), 1.0471976f);
  platform::SetCameraEyeAndTarget({0, 100, 0}, {0, 0, 0});
  const glm::vec3 below = platform::ConvertWorldToScreen({0, 0, 0});
  EXPECT_NEAR(below.x, 320.0f, 1e-3f);
  EXPECT_NEAR(below.y, 240.0f, 1e-3f);
  EXPECT_TRUE(std::isfinite(below.z));
}

}  // namespace
