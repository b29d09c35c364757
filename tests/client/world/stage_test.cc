// The stage: its info.json values with their defaults and checks, the skydome, the start
// points, and the collision questions of the characters and the camera on the generated stage.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "client/world/model_loader.h"
#include "client/world/stage.h"
#include "common/unicode.h"
#include "platform/model/camera.h"
#include "platform/model/model_kit.h"
#include "tests/client/world/world_test_tree.h"

namespace worldtest {
namespace {

class StageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(Tree().empty()); }
};

TEST_F(StageTest, AStageWithoutKeysTakesEveryDefault) {
  const Stage stage(L"stage:既定");
  ASSERT_NE(stage.GetModel().GetHandle(), -1);
  EXPECT_EQ(stage.GetScale(), 20.0f);
  EXPECT_EQ(stage.GetMinHeight(), -200.0f);
  ASSERT_EQ(stage.GetStartPoints().size(), 1u);
  EXPECT_EQ(stage.GetStartPoints()[0], glm::vec3(0.0f));
  EXPECT_EQ(stage.GetSkydome().GetName(), "skydome:入道雲のある風景");
  EXPECT_EQ(stage.GetSkydomeScale(), 80.0f);  // the skydome's own "scale"
  EXPECT_EQ(platform::GetModelScale(stage.GetModel().GetHandle()), glm::vec3(20.0f));
  EXPECT_EQ(platform::GetModelScale(stage.GetSkydome().GetHandle()), glm::vec3(80.0f));
}

TEST_F(StageTest, ScaleAndMinHeightValuesThatCannotBeUsedTakeTheirDefaults) {
  struct Case {
    const char* folder;
    const char* values;  // the info.json members besides the name
    float scale;
    float min_height;
  };
  const Case cases[] = {
      {"scale_zero", "\"scale\": 0", 20.0f, -200.0f},
      {"scale_negative", "\"scale\": -3", 20.0f, -200.0f},
      {"scale_text", "\"scale\": \"big\"", 20.0f, -200.0f},
      {"scale_overflow", "\"scale\": 1e999", 20.0f, -200.0f},
      {"scale_nan", "\"scale\": \"nan\"", 20.0f, -200.0f},
      {"scale_inf", "\"scale\": \"inf\"", 20.0f, -200.0f},
      {"scale_string", "\"scale\": \"2.5\"", 2.5f, -200.0f},
      {"scale_tiny", "\"scale\": 0.001", 0.001f, -200.0f},
      {"min_text", "\"min_height\": \"deep\"", 20.0f, -200.0f},
      {"min_positive", "\"scale\": 3, \"min_height\": 12.5", 3.0f, 12.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string name = std::string("stage:t:") + c.folder;
    WriteStage(c.folder, "{\"name\": \"" + name + "\", " + c.values + "}");
    const Stage stage(unicode::Utf8ToUtf16(name));
    ASSERT_NE(stage.GetModel().GetHandle(), -1);
    EXPECT_EQ(stage.GetScale(), c.scale);
    EXPECT_EQ(stage.GetMinHeight(), c.min_height);
    EXPECT_EQ(platform::GetModelScale(stage.GetModel().GetHandle()), glm::vec3(c.scale));
  }
}

TEST_F(StageTest, SkydomeScalesThatCannotBeUsedTakeEighty) {
  struct Case {
    const char* folder;
    const char* scale;
    float expected;
  };
  const Case cases[] = {{"sky_zero", "0", 80.0f}, {"sky_negative", "-1", 80.0f},
                        {"sky_text", "\"wide\"", 80.0f}, {"sky_ok", "12", 12.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string sky = std::string("skydome:t:") + c.folder;
    const std::filesystem::path dir = Tree() / "resources" / "models" / c.folder;
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(
        std::filesystem::path(QQO_RUN_DIR) / "resources" / "models" / "入道雲のある風景" / "sky.x",
        dir / "sky.x");
    {
      std::ofstream(dir / "info.json") << "{\"name\": \"" << sky << "\", \"scale\": " << c.scale << "}";
    }
    const std::string stage_name = std::string("stage:t:with_") + c.folder;
    WriteStage(std::string("with_") + c.folder,
               "{\"name\": \"" + stage_name + "\", \"stage\": {\"skydome\": \"" + sky + "\"}}");
    const Stage stage(unicode::Utf8ToUtf16(stage_name));
    EXPECT_EQ(stage.GetSkydome().GetName(), sky);
    EXPECT_EQ(stage.GetSkydomeScale(), c.expected);
  }
}

TEST_F(StageTest, AMissingOrEmptySkydomeStaysMissingInsteadOfBecomingACharacter) {
  struct Case {
    const char* folder;
    const char* skydome;
  };
  // The empty name would resolve to the first model of all.
  for (const Case& c : {Case{"no_sky", "skydome:ない"}, Case{"empty_sky", ""}}) {
    SCOPED_TRACE(c.folder);
    const std::string name = std::string("stage:t:") + c.folder;
    WriteStage(c.folder, "{\"name\": \"" + name + "\", \"stage\": {\"skydome\": \"" + c.skydome + "\"}}");
    const Stage stage(unicode::Utf8ToUtf16(name));
    ASSERT_NE(stage.GetModel().GetHandle(), -1);
    EXPECT_EQ(stage.GetSkydome().GetHandle(), -1);
    EXPECT_EQ(stage.GetSkydome().GetName(), "");
  }
  // Characters still fall back to the default model.
  EXPECT_EQ(ModelLoader::Instance().LoadByName(L"char:ない", false, ModelRole::kCharacter).GetName(),
            "char:アンノウン:ささめ(ほしかげ)式");
}

TEST_F(StageTest, AStageThatNamesNoModelHasNothingToHit) {
  const Stage stage(L"stage:ない");
  EXPECT_EQ(stage.GetModel().GetHandle(), -1);
  EXPECT_FALSE(stage.CheckSegment(glm::vec3(0.0f), 1.6f, 50.0f).hit);
  EXPECT_EQ(stage.GetFloorHeight(glm::vec3(0, 10, 0), glm::vec3(0, -10, 0)), 0.0f);
  EXPECT_EQ(stage.GetStartPoints().size(), 1u);
}

TEST_F(StageTest, StartPointsKeepTheirOrderAndMissingCoordinatesAreZero) {
  WriteStage("points", "{\"name\": \"stage:t:points\", \"stage\": {\"start_points\": ["
                       "{\"x\": 1, \"z\": 2}, {\"x\": 3, \"y\": 4, \"z\": 5}, {\"y\": \"high\"}]}}");
  const Stage stage(L"stage:t:points");
  ASSERT_EQ(stage.GetStartPoints().size(), 3u);
  EXPECT_EQ(stage.GetStartPoints()[0], glm::vec3(1, 0, 2));
  EXPECT_EQ(stage.GetStartPoints()[1], glm::vec3(3, 4, 5));
  EXPECT_EQ(stage.GetStartPoints()[2], glm::vec3(0, 0, 0));

  WriteStage("no_points", "{\"name\": \"stage:t:no_points\", \"stage\": {\"start_points\": []}}");
  const Stage empty(L"stage:t:no_points");
  ASSERT_EQ(empty.GetStartPoints().size(), 1u);
  EXPECT_EQ(empty.GetStartPoints()[0], glm::vec3(0.0f));
}

TEST_F(StageTest, FloorAndSegmentQueriesOnTheGeneratedStage) {
  const Stage stage(kStage);
  const float s = stage.GetScale();
  ASSERT_EQ(s, 20.0f);
  // The terrace top (2 units) from above; nothing over the pit or outside the stage.
  EXPECT_NEAR(stage.GetFloorHeight(glm::vec3(0, 100, 40 * s), glm::vec3(0, -100, 40 * s)), 2 * s, 1e-3f);
  EXPECT_EQ(stage.GetFloorHeight(glm::vec3(45 * s, 100, -15 * s), glm::vec3(45 * s, -100, -15 * s)), 0.0f);
  EXPECT_EQ(stage.GetFloorHeight(glm::vec3(0, 10, -500 * s), glm::vec3(0, -10, -500 * s)), 0.0f);

  // A segment from 0.8 × s above the feet down to 8 × s below them finds the terrace under a
  // figure hovering over it, and finds nothing reaching 0.2 × s down from 1 × s above it.
  const StageHit hit = stage.CheckSegment(glm::vec3(0, 3 * s, 40 * s), 1.6f, 8.0f);
  EXPECT_TRUE(hit.hit);
  EXPECT_NEAR(hit.position.y, 2 * s, 1e-3f);
  const StageHit miss = stage.CheckSegment(glm::vec3(0, 3 * s, 40 * s), 1.6f, 0.2f);
  EXPECT_FALSE(miss.hit);
  EXPECT_EQ(miss.position, glm::vec3(0.0f));
}

TEST_F(StageTest, PushOutStopsAtWallsAndSlidesAlongThem) {
  const Stage stage(kStage);
  const float s = stage.GetScale();
  const float low = 1.0f * s, high = 1.5f * s;
  // A purely vertical move is no wall question.
  const glm::vec3 old(-30 * s, 0, -0.5f * s);
  const StageHit vertical = stage.PushOut(old, old + glm::vec3(0, 5, 0), 0.4f, low, high);
  EXPECT_FALSE(vertical.hit);
  EXPECT_EQ(vertical.position, old);
  // Open ground: no hit, the old position.
  const glm::vec3 open(0, 0, -10 * s);
  const StageHit free = stage.PushOut(open, open + glm::vec3(0, 0, 1), 0.4f, low, high);
  EXPECT_FALSE(free.hit);
  EXPECT_EQ(free.position, open);
  // Straight into the free-standing wall (its south face at z = 0): held where it was.
  const StageHit straight = stage.PushOut(old, old + glm::vec3(0, 0, 2), 0.4f, low, high);
  EXPECT_TRUE(straight.hit);
  EXPECT_NEAR(straight.position.z, old.z, 1e-3f);
  EXPECT_NEAR(straight.position.x, old.x, 1e-3f);
  // At a slant: the part of the move along the wall remains.
  const StageHit slant = stage.PushOut(old, old + glm::vec3(2, 0, 2), 0.4f, low, high);
  EXPECT_TRUE(slant.hit);
  EXPECT_NEAR(slant.position.x, old.x + 2, 1e-3f);
  EXPECT_NEAR(slant.position.z, old.z, 1e-3f);
}

TEST_F(StageTest, PushOutStepsOffAWallThatStillTouchesByATenthOfTheScale) {
  // A body that stands 0.1 × s deep in the free-standing wall's south face (z = 0) and moves
  // out of it: the wall still touches after the slide along it, and its face, which points
  // along the move, pushes the body 0.1 × s further out.
  const Stage stage(kStage);
  const float s = stage.GetScale();
  const float low = 1.0f * s, high = 1.5f * s;
  const glm::vec3 old(-30 * s, 0, 0.1f * s);
  struct Case {
    const char* name;
    glm::vec3 move;
    glm::vec3 expected;  // the slid position with the push
  };
  const Case cases[] = {
      {"straight out", glm::vec3(0, 0, -1) * s, old + glm::vec3(0, 0, -0.1f) * s},
      {"out at a slant", glm::vec3(1, 0, -1) * s, old + glm::vec3(1, 0, -0.1f) * s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StageHit out = stage.PushOut(old, old + c.move, 0.4f, low, high);
    EXPECT_TRUE(out.hit);
    EXPECT_NEAR(out.position.x, c.expected.x, 1e-3f * s);
    EXPECT_NEAR(out.position.y, c.expected.y, 1e-3f * s);
    EXPECT_NEAR(out.position.z, c.expected.z, 1e-3f * s);
  }
}

TEST_F(StageTest, OnScreenMeansNearTheCameraAndInsideTheView) {
  platform::SetCameraPerspective(1.0471976f);
  platform::SetCameraClipDistances(20.0f, 14000.0f);
  platform::SetCameraEyeAndTarget(glm::vec3(0, 100, 0), glm::vec3(0, 100, 100));
  EXPECT_TRUE(IsOnScreen(glm::vec3(0, 100, 500)));
  EXPECT_FALSE(IsOnScreen(glm::vec3(0, 100, 800)));   // farther than sqrt(500000)
  EXPECT_FALSE(IsOnScreen(glm::vec3(0, 100, -300)));  // behind the camera
  EXPECT_FALSE(IsOnScreen(glm::vec3(0, 100, 10)));    // nearer than the near plane
}

}  // namespace
}  // namespace worldtest
