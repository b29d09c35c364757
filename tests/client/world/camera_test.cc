// The characters by id, the camera's per-frame drive of them, and where the camera puts its
// eye: behind the figure, in front of a wall that stands in the way, never too close.
#include <gtest/gtest.h>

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
    scene_ = std::make_unique<Scene>(kStage);
    world_ = std::make_unique<WorldManager>(nullptr, kStage);
    auto manager = std::make_shared<CharacterManager>();
    manager->Add(0, scene_->player);
    manager->SetFocusId(0);
    world_->AttachCharacters(manager);
    ASSERT_EQ(world_->GetMyCharacter(), scene_->player);
  }
  Camera& camera() { return world_->GetCamera(); }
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
  EXPECT_EQ(Camera::GetObstructionCounter(), 0);
}

TEST_F(CameraTest, AWallBetweenEyeAndFigurePullsTheEyeInFrontOfIt) {
  // North of the free-standing wall (its north face at z = 1), facing north: the eye's place
  // lies behind the wall.
  scene_->player->PlaceAt(scene_->At(-30, 0, 4), kFaceNorth);
  const int before = Camera::GetObstructionCounter();
  Settle();
  EXPECT_EQ(Camera::GetObstructionCounter(), before + 80);
  EXPECT_GT(Eye().z, 1.0f * s());  // on the figure's side of the wall
  const float pulled = glm::length(Eye() - Target());
  EXPECT_LT(pulled, 7.0f * s() * 0.5f);
  // Never nearer to the look-at point than (0.8 × h + 0.25) × s.
  EXPECT_GE(pulled, (0.8f * scene_->player->GetHeight() + 0.25f) * s() - 0.01f);

  // Away from the wall the eye goes back out, and the count starts over.
  scene_->player->PlaceAt(scene_->At(0, 0, -10), kFaceNorth);
  Settle();
  EXPECT_EQ(Camera::GetObstructionCounter(), 0);
  EXPECT_NEAR(glm::length(Eye() - Target()), 7.0f * s(), 0.01f * s());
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
