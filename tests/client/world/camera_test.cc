// The characters by id, the camera's per-frame drive of them, and where the camera puts its
// eye: behind the figure at its pitch (below the look-at point past pi), a fifth of the way in
// front of a wall that stands in the way, held at a nearby wall after 15 frames, never too
// close.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "client/world/camera.h"
#include "client/world/character_manager.h"
#include "client/world/world_manager.h"
#include "platform/model/camera.h"
#include "tests/client/world/world_test_scene.h"

namespace worldtest {
namespace {

// A character that writes down its calls.
class Recorder : public Character {
 public:
  Recorder(std::vector<std::uint32_t>* log, std::uint32_t id) : log_(log), id_(id) {}
  void Draw() override { log_->push_back(id_ + 1000); }
  void Update() override { log_->push_back(id_); }

 private:
  std::vector<std::uint32_t>* log_;
  std::uint32_t id_;
};

TEST(CharacterManagerTest, AddKeepsTheFirstAndRemoveOfAnAbsentIdChangesNothing) {
  CharacterManager manager;
  std::vector<std::uint32_t> log;
  auto first = std::make_shared<Recorder>(&log, 1);
  auto second = std::make_shared<Recorder>(&log, 1);
  EXPECT_EQ(manager.GetFocusId(), -1);
  EXPECT_TRUE(manager.Add(1, first));
  EXPECT_FALSE(manager.Add(1, second));
  EXPECT_EQ(manager.Get(1), first);
  EXPECT_EQ(manager.Get(2), nullptr);
  EXPECT_EQ(manager.Remove(2), nullptr);
  EXPECT_EQ(manager.GetCharacters().size(), 1u);
  EXPECT_EQ(manager.Remove(1), first);
  EXPECT_TRUE(manager.GetCharacters().empty());
}

TEST(CameraDriveTest, CharactersUpdateAndDrawInAscendingUnsignedIdOrder) {
  auto manager = std::make_shared<CharacterManager>();
  std::vector<std::uint32_t> log;
  for (std::uint32_t id : {0x80000000u, 5u, 0u}) manager->Add(id, std::make_shared<Recorder>(&log, id));
  Camera camera;
  camera.SetCharacterManager(manager);  // focus id -1: no focus
  EXPECT_EQ(camera.GetFocus(), nullptr);
  InputState input;
  camera.Update(input);
  EXPECT_EQ(log, (std::vector<std::uint32_t>{0u, 5u, 0x80000000u}));
  log.clear();
  camera.Draw();
  EXPECT_EQ(log, (std::vector<std::uint32_t>{1000u, 1005u, 0x80000000u + 1000u}));
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Tree().empty());
    MakeWorld(kStage);
  }
  void MakeWorld(const std::wstring& stage) {
    world_.reset();
    scene_ = std::make_unique<Scene>(stage);
    world_ = std::make_unique<WorldManager>(nullptr, stage);
    auto manager = std::make_shared<CharacterManager>();
    manager->Add(0, scene_->player);
    manager->SetFocusId(0);
    world_->AttachCharacters(manager);
    ASSERT_EQ(world_->GetMyCharacter(), scene_->player);
  }
  Camera& camera() { return world_->GetCamera(); }
  // The view, steered directly: the controls answer only in an active window.
  CameraView& View() { return const_cast<CameraView&>(camera().GetCurrentView()); }
  // The eye's offset from the look-at point for a view, before walls and smoothing.
  static glm::vec3 Offset(const CameraView& v, float s) {
    const float lift = v.pitch < 3.1415927f ? std::sin(v.pitch) : std::cos(v.pitch);
    return glm::vec3(std::sin(v.yaw) * std::cos(v.pitch), lift, std::cos(v.yaw) * std::cos(v.pitch)) *
           (v.distance * s);
  }
  glm::vec3 LookAt() const {
    const glm::vec3 p = scene_->player->GetPosition();
    return glm::vec3(p.x, p.y + s() * (scene_->player->GetHeight() * 0.8f + 0.2f), p.z);
  }
  float s() const { return scene_->s(); }
  // Runs the placement until the smoothing has settled.
  void Settle() {
    for (int i = 0; i < 80; ++i) camera().Apply();
  }
  glm::vec3 Target() const { return platform::GetCameraTarget(); }
  glm::vec3 Eye() const { return platform::GetCameraPosition(); }

  std::unique_ptr<Scene> scene_;
  std::unique_ptr<WorldManager> world_;
};

TEST_F(CameraTest, InitSetsTheProjectionForTheStageScale) {
  EXPECT_FLOAT_EQ(platform::GetCameraFov(), 1.0471976f);
  EXPECT_FLOAT_EQ(platform::GetCameraNear(), 20.0f);
  EXPECT_FLOAT_EQ(platform::GetCameraFar(), 14000.0f);
  const CameraView& v = camera().GetCurrentView();
  EXPECT_EQ(v.distance, 7.0f);
  EXPECT_EQ(v.height_factor, 0.8f);
  EXPECT_EQ(v.yaw, 0.0f);
  EXPECT_FLOAT_EQ(v.pitch, 0.34906587f);
  EXPECT_FALSE(v.manual);
}

TEST_F(CameraTest, TheEyeSitsBehindTheFigureAtTheViewDistance) {
  scene_->player->PlaceAt(scene_->At(0, 0, -10), kFaceNorth);
  Settle();
  const glm::vec3 p = scene_->player->GetPosition();
  const float h = scene_->player->GetHeight();
  EXPECT_NEAR(glm::length(Target() - glm::vec3(p.x, p.y + s() * (h * 0.8f + 0.2f), p.z)), 0.0f, 1e-3f);
  EXPECT_NEAR(glm::length(Eye() - Target()), 7.0f * s(), 0.01f * s());
  EXPECT_LT(Eye().z, p.z);  // facing north, the eye is south of the figure
  EXPECT_EQ(camera().GetCurrentView().yaw, kFaceNorth);  // it follows the facing
  // 20 degrees up: 7 × sin 20° above the look-at point, 7 × cos 20° behind it.
  const glm::vec3 offset = Eye() - Target();
  EXPECT_NEAR(offset.y, 7.0f * s() * std::sin(0.34906587f), 0.01f * s());
  EXPECT_NEAR(offset.z, -7.0f * s() * std::cos(0.34906587f), 0.01f * s());
  EXPECT_NEAR(offset.x, 0.0f, 0.01f * s());
  EXPECT_EQ(Camera::GetObstructionCounter(), 0);
}

TEST_F(CameraTest, APitchPastPiTakesTheEyesHeightFromTheCosine) {
  // At the pit's south rim, looking back at the figure from over the pit: nothing lies between
  // the look-at point and an eye far below it. Past pi the eye drops by cos(pitch) (sin(pitch)
  // would leave it a third as low).
  scene_->player->PlaceAt(scene_->At(45, 0, -20.5f), kFaceNorth);
  CameraView& v = View();
  v.manual = true;
  v.yaw = kFaceNorth;
  for (const float pitch : {3.0f, 3.5f}) {
    SCOPED_TRACE(pitch);
    v.pitch = pitch;
    Settle();
    EXPECT_EQ(Camera::GetObstructionCounter(), 0);
    const glm::vec3 offset = Eye() - Target();
    const glm::vec3 expected = Offset(v, s());
    EXPECT_NEAR(offset.x, expected.x, 0.01f * s());
    EXPECT_NEAR(offset.y, expected.y, 0.01f * s());
    EXPECT_NEAR(offset.z, expected.z, 0.01f * s());
  }
  EXPECT_NEAR((Eye() - Target()).y, 7.0f * s() * std::cos(3.5f), 0.01f * s());
}

// Where the line from the look-at point T to the eye's place E first meets the plane z = wall_z
// (the free-standing wall's north face).
glm::vec3 WallHit(const glm::vec3& t, const glm::vec3& e, float wall_z) {
  return t + (e - t) * ((t.z - wall_z) / (t.z - e.z));
}

TEST_F(CameraTest, AWallBetweenEyeAndFigurePullsTheEyeInFrontOfIt) {
  // North of the free-standing wall (its north face at z = 1), facing north: the eye's place
  // lies behind the wall. The eye comes to the hit point and a fifth of the way back from it
  // towards the look-at point.
  scene_->player->PlaceAt(scene_->At(-30, 0, 4), kFaceNorth);
  const int before = Camera::GetObstructionCounter();
  Settle();
  EXPECT_EQ(Camera::GetObstructionCounter(), before + 80);
  const glm::vec3 t = LookAt();
  const glm::vec3 hit = WallHit(t, t + Offset(camera().GetCurrentView(), s()), 1.0f * s());
  ASSERT_LT(hit.y, 3.0f * s());  // below the wall's top
  const glm::vec3 expected = hit - 0.2f * (hit - t);
  EXPECT_NEAR(Eye().x, expected.x, 0.01f * s());
  EXPECT_NEAR(Eye().y, expected.y, 0.01f * s());
  EXPECT_NEAR(Eye().z, expected.z, 0.01f * s());
  // Still farther from the look-at point than (0.8 × h + 0.25) × s, so no further push.
  EXPECT_GT(glm::length(Eye() - Target()), (0.8f * scene_->player->GetHeight() + 0.25f) * s());

  // Away from the wall the eye goes back out, and the count starts over.
  scene_->player->PlaceAt(scene_->At(0, 0, -10), kFaceNorth);
  Settle();
  EXPECT_EQ(Camera::GetObstructionCounter(), 0);
  EXPECT_NEAR(glm::length(Eye() - Target()), 7.0f * s(), 0.01f * s());
}

TEST_F(CameraTest, CloseToTheFigureAnEyeBlockedForMoreThanFifteenFramesHoldsAtTheWall) {
  // At scale 1 and distance 5 the eye's place lies between 4 and 7 units from the feet: for 15
  // frames it is pulled in front of the wall, from the 16th on it keeps its height and takes
  // the hit point's x and z.
  MakeWorld(kSmallStage);
  ASSERT_EQ(s(), 1.0f);
  View().distance = 5.0f;
  scene_->player->PlaceAt(scene_->At(0, 0, -10), kFaceNorth);
  camera().Apply();  // in the open: the count starts over
  ASSERT_EQ(Camera::GetObstructionCounter(), 0);
  scene_->player->PlaceAt(scene_->At(-30, 0, 4), kFaceNorth);
  const glm::vec3 t = LookAt();
  const glm::vec3 place = t + Offset(camera().GetCurrentView(), s());
  const float reach = glm::length(place - scene_->player->GetPosition());
  ASSERT_GT(reach, 4.0f);
  ASSERT_LT(reach, 7.0f);
  const glm::vec3 hit = WallHit(t, place, 1.0f);
  const glm::vec3 pulled = hit - 0.2f * (hit - t);
  const glm::vec3 held(hit.x, place.y, hit.z);
  for (int frame = 1; frame <= 20; ++frame) {
    SCOPED_TRACE(frame);
    // The smoothing moves the eye 30 % of the way per frame: undo it to see the frame's aim.
    const glm::vec3 before = Eye();
    camera().Apply();
    const glm::vec3 aim = before + (Eye() - before) / 0.3f;
    EXPECT_EQ(Camera::GetObstructionCounter(), frame);
    const glm::vec3 expected = frame <= 15 ? pulled : held;
    EXPECT_NEAR(aim.x, expected.x, 1e-3f);
    EXPECT_NEAR(aim.y, expected.y, 1e-3f);
    EXPECT_NEAR(aim.z, expected.z, 1e-3f);
  }
}

TEST_F(CameraTest, TheEyeNeverComesCloserThanTheMinimumDistance) {
  // Right against the wall's north face: the hit point lies almost at the look-at point.
  scene_->player->PlaceAt(scene_->At(-30, 0, 1.45f), kFaceNorth);
  Settle();
  EXPECT_NEAR(glm::length(Eye() - Target()), (0.8f * scene_->player->GetHeight() + 0.25f) * s(), 0.01f * s());
}

TEST_F(CameraTest, UpdateCopiesTheInputIntoTheFigureBeforeItsStep) {
  InputState input;
  input.key_frames[FieldPlayer::kKeyJump] = 3;
  input.wheel = 0;
  camera().Update(input);
  EXPECT_EQ(scene_->player->GetInput().key_frames[FieldPlayer::kKeyJump], 3);
}

TEST_F(CameraTest, TheCameraLetsGoOfTheFiguresTurnSourceWhenItGoes) {
  float yaw = 0.0f;
  scene_->player->SetTurnSource(&yaw);
  world_.reset();
  EXPECT_EQ(scene_->player->GetTurnSource(), &yaw);  // not the camera's own: left alone

  auto world = std::make_unique<WorldManager>(nullptr, kStage);
  auto manager = std::make_shared<CharacterManager>();
  manager->Add(0, scene_->player);
  manager->SetFocusId(0);
  world->AttachCharacters(manager);
  scene_->player->SetTurnSource(const_cast<float*>(&world->GetCamera().GetCurrentView().yaw));
  world.reset();
  EXPECT_EQ(scene_->player->GetTurnSource(), nullptr);
}

}  // namespace
}  // namespace worldtest
