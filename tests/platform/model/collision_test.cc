// Collision on the generated stage, set up at scale 1 and at the stage's scale of 20: floors,
// steps of 0.5 and 0.7, ramps of 30 and 60 degrees, a wall, the arcade's ceiling, the void of
// the pit; and the grid's answers against a search of every triangle.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/model/collision_mesh.h"
#include "platform/model/x_parser.h"
#include "tests/platform/model/test_models.h"
#include "tools/modelgen/stage.h"

namespace {

using namespace modelgen::stage_layout;

const platform::ModelData& Stage() {
  static const platform::ModelData stage = platform::ParseX(modeltest::ReadResource(modeltest::kStageX));
  return stage;
}

class StageCollision : public testing::TestWithParam<float> {
 protected:
  static const platform::CollisionMesh& Mesh(float scale) {
    static std::map<float, std::unique_ptr<platform::CollisionMesh>> meshes;
    auto& m = meshes[scale];
    if (!m) {
      m = std::make_unique<platform::CollisionMesh>(platform::CollisionMesh::FromModel(
          Stage(), glm::scale(glm::mat4(1.0f), glm::vec3(scale)), glm::ivec3(128, 64, 128)));
    }
    return *m;
  }
  float s() const { return GetParam(); }
  const platform::CollisionMesh& mesh() const { return Mesh(GetParam()); }

  // The first floor met going down from high above (x, z), in stage units; NAN for none.
  float FloorAt(float x, float z, float from = 100.0f) const {
    const platform::LineHit hit = mesh().Line(glm::vec3(x, from, z) * s(), glm::vec3(x, -50.0f, z) * s());
    return hit.hit ? hit.position.y / s() : NAN;
  }
  platform::LineHit Down(float x, float z) const {
    return mesh().Line(glm::vec3(x, 100.0f, z) * s(), glm::vec3(x, -50.0f, z) * s());
  }
};

TEST_P(StageCollision, FloorsAndSteps) {
  EXPECT_NEAR(FloorAt(0, -10), 0.0f, 1e-4f);
  EXPECT_NEAR(FloorAt(20, 40), kTerraceTop, 1e-4f);
  EXPECT_NEAR(FloorAt(-20, 46), kLedgeTop, 1e-4f);
  EXPECT_NEAR(FloorAt(0, -70), 0.0f, 1e-4f);   // the beach
  EXPECT_NEAR(FloorAt(0, -120), kSeaY, 1e-4f);  // the shallow sea
  // Each step of a flight rises by its step height above the one before it.
  struct Flight {
    float x, step;
    int count;
  };
  for (const Flight f : {Flight{(kStairs05X0 + kStairs05X1) / 2, kStep05, kStairs05Count},
                         Flight{(kStairs07X0 + kStairs07X1) / 2, kStep07, kStairs07Count}}) {
    float below = FloorAt(f.x, kTerraceZ0 - kStairDepth * f.count - 1.0f);
    EXPECT_NEAR(below, 0.0f, 1e-4f);
    for (int k = 1; k <= f.count; ++k) {
      const float z = kTerraceZ0 - kStairDepth * (f.count - k + 1) + kStairDepth / 2;
      const float height = FloorAt(f.x, z);
      EXPECT_NEAR(height - below, f.step, 1e-4f) << "step " << k << " of " << f.step;
      below = height;
    }
  }
}

TEST_P(StageCollision, RampsRiseAtTheirAngles) {
  struct Ramp {
    float x, degrees;
  };
  for (const Ramp r : {Ramp{(kRamp30X0 + kRamp30X1) / 2, 30}, Ramp{(kRamp60X0 + kRamp60X1) / 2, 60}}) {
    const float foot = kTerraceZ0 - kTerraceTop / std::tan(glm::radians(r.degrees));
    const float z0 = foot + 0.2f * (kTerraceZ0 - foot), z1 = foot + 0.8f * (kTerraceZ0 - foot);
    const float rise = FloorAt(r.x, z1) - FloorAt(r.x, z0);
    EXPECT_NEAR(glm::degrees(std::atan2(rise, z1 - z0)), r.degrees, 0.05f);
    const platform::LineHit hit = Down(r.x, (z0 + z1) / 2);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(glm::degrees(std::acos(hit.normal.y)), r.degrees, 0.05f);
    EXPECT_LT(hit.normal.z, 0.0f) << "the slope faces the way up it comes from";
  }
}

TEST_P(StageCollision, CeilingAndTwoSidedSegments) {
  const float x = (kArcadeX0 + kArcadeX1) / 2, z = (kArcadeZ0 + kArcadeZ1) / 2;
  // Up from under the arcade: its ceiling, the nearest hit to the start.
  platform::LineHit up = mesh().Line(glm::vec3(x, 0.1f, z) * s(), glm::vec3(x, 10.0f, z) * s());
  ASSERT_TRUE(up.hit);
  EXPECT_NEAR(up.position.y / s(), kArcadeCeiling, 1e-4f);
  EXPECT_NEAR(up.normal.y, -1.0f, 1e-5f);
  // Down onto it: its roof; and from under the ground up, the ground's back face.
  EXPECT_NEAR(FloorAt(x, z), kArcadeRoofTop, 1e-4f);
  platform::LineHit from_below = mesh().Line(glm::vec3(0, -1, -10) * s(), glm::vec3(0, 1, -10) * s());
  ASSERT_TRUE(from_below.hit);
  EXPECT_NEAR(from_below.position.y, 0.0f, 1e-4f);
  EXPECT_NEAR(from_below.fraction, 0.5f, 1e-5f);
  // Through the wall from the south: its south face first, not the north one.
  const float wx = (kWallX0 + kWallX1) / 2;
  platform::LineHit through = mesh().Line(glm::vec3(wx, 1, -5) * s(), glm::vec3(wx, 1, 5) * s());
  ASSERT_TRUE(through.hit);
  EXPECT_NEAR(through.position.z / s(), kWallZ0, 1e-4f);
  EXPECT_NEAR(through.normal.z, -1.0f, 1e-5f);
  // From the north, the north face.
  through = mesh().Line(glm::vec3(wx, 1, 5) * s(), glm::vec3(wx, 1, -5) * s());
  EXPECT_NEAR(through.position.z / s(), kWallZ1, 1e-4f);
}

TEST_P(StageCollision, VoidHasNothingToStandOn) {
  EXPECT_TRUE(std::isnan(FloorAt((kPitX0 + kPitX1) / 2, (kPitZ0 + kPitZ1) / 2)));
  EXPECT_TRUE(std::isnan(FloorAt(kGroundMax + 5, 0)));
  EXPECT_TRUE(std::isnan(FloorAt(0, kGroundMax + 5)));
  EXPECT_TRUE(std::isnan(FloorAt(500, 500)));
  // Right beside the pit, the ground.
  EXPECT_NEAR(FloorAt(kPitX0 - 0.1f, (kPitZ0 + kPitZ1) / 2), 0.0f, 1e-4f);
  EXPECT_TRUE(mesh().Capsule(glm::vec3(45, 0.5f, -15) * s(), glm::vec3(45, 1.5f, -15) * s(), 0.4f * s()).empty());
}

TEST_P(StageCollision, CapsuleFindsTheWallWithinItsRadius) {
  const float wx = (kWallX0 + kWallX1) / 2;
  const float r = 0.4f * s();
  // The body of a figure 0.3 units south of the wall, from 1.0 to 1.5 units above its feet.
  auto body = [&](float z) {
    return mesh().Capsule(glm::vec3(wx, 1.0f, z) * s(), glm::vec3(wx, 1.5f, z) * s(), r);
  };
  const auto hits = body(kWallZ0 - 0.3f);
  ASSERT_FALSE(hits.empty());
  for (size_t i = 0; i < hits.size(); ++i) {
    const auto& p = hits[i];
    if (i > 0) {
      EXPECT_LT(hits[i - 1].index, p.index) << "ascending order";
    }
    EXPECT_NEAR(glm::length(p.normal), 1.0f, 1e-5f);
    const glm::vec3 n = glm::normalize(glm::cross(p.vertices[1] - p.vertices[0], p.vertices[2] - p.vertices[0]));
    EXPECT_NEAR(glm::dot(n, p.normal), 1.0f, 1e-5f);
    EXPECT_NEAR(p.normal.z, -1.0f, 1e-5f) << "only the south face is that close";
    EXPECT_NEAR(p.vertices[0].z / s(), kWallZ0, 1e-4f);
  }
  EXPECT_TRUE(body(kWallZ0 - 0.5f).empty());
  // Near a corner both faces count.
  const auto corner = mesh().Capsule(glm::vec3(kWallX0 - 0.2f, 1.0f, kWallZ0 - 0.2f) * s(),
                                     glm::vec3(kWallX0 - 0.2f, 1.5f, kWallZ0 - 0.2f) * s(), r);
  bool south = false, west = false;
  for (const auto& p : corner) {
    south |= p.normal.z < -0.99f;
    west |= p.normal.x < -0.99f;
  }
  EXPECT_TRUE(south && west);
  // Around the feet on open ground: the ground, facing up.
  const auto feet = mesh().Capsule(glm::vec3(0, 0.1f, -12) * s(), glm::vec3(0, 1.0f, -12) * s(), r);
  ASSERT_FALSE(feet.empty());
  for (const auto& p : feet) EXPECT_NEAR(p.normal.y, 1.0f, 1e-5f);
}

TEST_P(StageCollision, GridAnswersAsASearchOfEveryTriangle) {
  // One cell holds every triangle: the search of them all.
  const platform::CollisionMesh all = platform::CollisionMesh::FromModel(
      Stage(), glm::scale(glm::mat4(1.0f), glm::vec3(s())), glm::ivec3(1, 1, 1));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(-90, 90), y(-2, 12), z(-90, 90), len(-30, 30), radius(0.1f, 3);
  int hits = 0;
  for (int i = 0; i < 400; ++i) {
    const glm::vec3 a = glm::vec3(x(rng), y(rng), z(rng)) * s();
    const glm::vec3 b = a + glm::vec3(len(rng), len(rng) / 3, len(rng)) * s();
    const platform::LineHit g = mesh().Line(a, b), f = all.Line(a, b);
    ASSERT_EQ(g.hit, f.hit) << i;
    if (g.hit) {
      ++hits;
      EXPECT_NEAR(g.fraction, f.fraction, 1e-6f) << i;
    }
    const float r = radius(rng) * s();
    const auto gc = mesh().Capsule(a, a + (b - a) * 0.1f, r), fc = all.Capsule(a, a + (b - a) * 0.1f, r);
    ASSERT_EQ(gc.size(), fc.size()) << i;
    for (size_t k = 0; k < gc.size(); ++k) EXPECT_EQ(gc[k].index, fc[k].index);
  }
  EXPECT_GT(hits, 50);
}

INSTANTIATE_TEST_SUITE_P(Scales, StageCollision, testing::Values(1.0f, 20.0f),
                         [](const auto& info) { return "scale" + std::to_string(int(info.param)); });

TEST(Collision, DegenerateInputHitsNothing) {
  const platform::CollisionMesh mesh({{-1, -1, {glm::vec3(0, 0, 0), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0)}, {}},
                                 {-1, -1, {glm::vec3(5, 5, 5), glm::vec3(5, 5, 5), glm::vec3(5, 5, 5)}, {}},
                                 {-1, -1, {glm::vec3(NAN, 0, 0), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0)}, {}}},
                                glm::ivec3(128, 64, 128));
  EXPECT_TRUE(mesh.Line({0.2f, 1, 0.2f}, {0.2f, -1, 0.2f}).hit);
  EXPECT_FALSE(mesh.Line({0.2f, 1, 0.2f}, {0.2f, 1, 0.2f}).hit);  // no length
  EXPECT_FALSE(mesh.Line({NAN, 1, 0}, {0.2f, -1, 0.2f}).hit);
  EXPECT_FALSE(mesh.Line({0.2f, INFINITY, 0.2f}, {0.2f, -1, 0.2f}).hit);
  EXPECT_TRUE(mesh.Capsule({5, 5, 5}, {5, 6, 5}, 1).empty());  // the zero-area triangle
  EXPECT_TRUE(mesh.Capsule({0, 1, 0}, {0, 2, 0}, NAN).empty());
  EXPECT_TRUE(mesh.Capsule({0, 1, 0}, {0, 2, 0}, -1).empty());
  EXPECT_EQ(mesh.Capsule({0.2f, 0.5f, 0.2f}, {0.2f, 0.5f, 0.2f}, 0.5f).size(), 1u);  // a sphere
  EXPECT_TRUE(platform::CollisionMesh().Line({0, 1, 0}, {0, -1, 0}).hit == false);
}

TEST(Collision, HugeTrianglesMakeTheGridCoarserNotLarger) {
  // Thousands of triangles that each span the whole box would fill every cell; the grid gives
  // up resolution instead of memory, and still answers.
  std::vector<platform::CollisionPolygon> polygons;
  for (int i = 0; i < 3000; ++i) {
    const float t = float(i);
    polygons.push_back({-1, -1, {glm::vec3(-1000, -1000, t), glm::vec3(1000, 1000, t + 1), glm::vec3(1000, -1000, t)}, {}});
  }
  const platform::CollisionMesh mesh(std::move(polygons), glm::ivec3(256, 256, 256));
  const glm::ivec3 d = mesh.divisions();
  EXPECT_LT(uint64_t(d.x) * d.y * d.z, uint64_t(256) * 256 * 256);
  EXPECT_TRUE(mesh.Line({0, 0, -10}, {0, 0, 5000}).hit);
}

}  // namespace
