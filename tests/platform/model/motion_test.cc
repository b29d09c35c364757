// Motion sampling (the VMD Bezier curves), blending of attached motions with the bind pose
// taking what the rates leave, skinning, and the generated motions on the generated figure.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/model/model_file.h"
#include "platform/model/pmd_parser.h"
#include "platform/model/skeleton.h"
#include "platform/model/vmd_parser.h"
#include "tests/platform/model/test_models.h"
#include "tools/modelgen/file_writers.h"

namespace {

using modeltest::OneTrackMotion;

// The curve's point at parameter s, computed here by the textbook formula.
glm::vec2 CurvePoint(const platform::BezierCurve& c, float s) {
  const glm::vec2 p1(c.x1 / 127.0f, c.y1 / 127.0f), p2(c.x2 / 127.0f, c.y2 / 127.0f);
  const float r = 1 - s;
  return 3 * r * r * s * p1 + 3 * r * s * s * p2 + glm::vec2(s * s * s);
}

TEST(BezierCurve, FollowsTheCurveThroughItsControlPoints) {
  const platform::BezierCurve curves[] = {{20, 20, 107, 107}, {40, 0, 87, 127}, {127, 0, 0, 127}, {0, 127, 127, 0},
                                     {10, 90, 30, 127}, {64, 0, 64, 0}};
  for (const auto& c : curves) {
    for (int i = 0; i <= 20; ++i) {
      const glm::vec2 p = CurvePoint(c, i / 20.0f);
      EXPECT_NEAR(c.Evaluate(p.x), p.y, 2e-4f) << int(c.x1) << "," << int(c.y1) << " s=" << i / 20.0f;
    }
    EXPECT_FLOAT_EQ(c.Evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(c.Evaluate(7.0f), 1.0f);
  }
  // The default curve is the straight line; an ease curve starts slow and ends slow.
  EXPECT_FLOAT_EQ(platform::BezierCurve{}.Evaluate(0.3f), 0.3f);
  const platform::BezierCurve ease{40, 0, 87, 127};
  EXPECT_LT(ease.Evaluate(0.2f), 0.12f);
  EXPECT_GT(ease.Evaluate(0.8f), 0.88f);
  for (float x = 0.05f; x < 1.0f; x += 0.05f) EXPECT_LT(ease.Evaluate(x - 0.05f), ease.Evaluate(x));
  EXPECT_NEAR(ease.Evaluate(0.5f), 0.5f, 1e-3f);
}

TEST(SampleTrack, HoldsEndsAndInterpolatesWithTheLaterKeysCurves) {
  platform::Motion m = OneTrackMotion("b", {{10, 0, 0, 0, 0}, {20, 90, 10, 0, 0}});
  const platform::BoneTrack& t = m.tracks[0];
  EXPECT_FLOAT_EQ(platform::SampleTrack(t, 0).position.x, 0.0f);
  EXPECT_FLOAT_EQ(platform::SampleTrack(t, 25).position.x, 10.0f);
  EXPECT_NEAR(platform::SampleTrack(t, 15).position.x, 5.0f, 1e-5f);
  const glm::quat half = platform::SampleTrack(t, 15).rotation;
  EXPECT_NEAR(glm::degrees(glm::angle(half)), 45.0f, 1e-3f);

  // An ease-in X curve on the second key (the curve that leads into it) slows the start.
  m.tracks[0].keys[1].curves[0] = {127, 0, 127, 0};
  EXPECT_LT(platform::SampleTrack(m.tracks[0], 15).position.x, 2.0f);
  EXPECT_NEAR(platform::SampleTrack(m.tracks[0], 15).position.y, 0.0f, 1e-6f);
  // The rotation curve is its own.
  EXPECT_NEAR(glm::degrees(glm::angle(platform::SampleTrack(m.tracks[0], 15).rotation)), 45.0f, 1e-3f);
}

// A pose of the arm model with layers of one motion each on the root bone.
struct ArmPose {
  platform::ModelData model = modeltest::ArmModel();
  std::vector<platform::Motion> motions;
  std::vector<std::vector<int>> tracks;
  platform::Pose pose;

  void Add(platform::Motion m) {
    motions.push_back(std::move(m));
    tracks.push_back(platform::MatchTracks(model, motions.back()));
  }
  void Evaluate(const std::vector<float>& rates, float frame = 0) {
    std::vector<platform::MotionLayer> layers;
    for (size_t i = 0; i < motions.size(); ++i) layers.push_back({&motions[i], &tracks[i], frame, rates[i]});
    pose.Evaluate(model, layers);
  }
  float RootYaw() const { return glm::degrees(glm::angle(pose.bones()[0].rotation)); }
};

TEST(Blending, RatesShareWithTheBindPose) {
  ArmPose p;
  p.Add(OneTrackMotion("根元", {{0, 90, 4, 0, 0}}));
  p.Add(OneTrackMotion("根元", {{0, 0, 0, 8, 0}}));
  struct Row {
    float a, b;
    float yaw;  // degrees of the root
    glm::vec3 offset;
  };
  const Row rows[] = {
      {1.0f, 0.0f, 90, {4, 0, 0}},       // the first motion alone
      {0.5f, 0.0f, 45, {2, 0, 0}},       // half of it, half the bind pose
      {0.0f, 0.0f, 0, {0, 0, 0}},        // nothing attached weighs: the bind pose
      {0.5f, 0.5f, 45, {2, 4, 0}},       // the two halves
      {0.25f, 0.25f, 22.5f, {1, 2, 0}},  // a quarter each, the bind pose the rest
      {2.0f, 2.0f, 45, {2, 4, 0}},       // more than 1 in all: scaled down to 1
      {-1.0f, 1.0f, 0, {0, 8, 0}},       // a negative rate weighs nothing
  };
  for (const Row& r : rows) {
    p.Evaluate({r.a, r.b});
    EXPECT_NEAR(p.RootYaw(), r.yaw, 0.05f) << r.a << "/" << r.b;
    EXPECT_NEAR(glm::length(p.pose.bones()[0].offset - r.offset), 0.0f, 1e-4f) << r.a << "/" << r.b;
  }
  // A bone that a motion has no track for takes the bind pose in that motion's share.
  EXPECT_EQ(p.pose.bones()[1].rotation, glm::quat(1, 0, 0, 0));
  p.Add(OneTrackMotion("先", {{0, 60}}));
  p.Evaluate({0.5f, 0.0f, 0.5f});
  EXPECT_NEAR(glm::degrees(glm::angle(p.pose.bones()[1].rotation)), 30.0f, 0.05f);
  EXPECT_NEAR(p.RootYaw(), 45.0f, 0.05f);
}

TEST(Blending, OppositeQuaternionsOfOneTurnDoNotCancel) {
  ArmPose p;
  platform::Motion a = OneTrackMotion("根元", {{0, 80}});
  platform::Motion b = a;
  b.tracks[0].keys[0].rotation = -b.tracks[0].keys[0].rotation;  // the same turn
  p.Add(a);
  p.Add(b);
  p.Evaluate({0.5f, 0.5f});
  EXPECT_NEAR(p.RootYaw(), 80.0f, 0.05f);
}

TEST(Skinning, ChildFollowsParentAndSharedVerticesBlend) {
  // The root turned 90 degrees about z: the arm, pointing up, now points to -x.
  ArmPose turned;
  platform::Motion turn = OneTrackMotion("根元", {{0, 0}});
  turn.tracks[0].keys[0].rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
  turned.Add(turn);
  turned.Evaluate({1.0f});
  EXPECT_NEAR(glm::length(glm::vec3(turned.pose.world()[1][3]) - glm::vec3(-2, 0, 0)), 0.0f, 1e-5f);
  std::vector<glm::vec3> positions, normals;
  platform::SkinVertices(turned.model, turned.pose.skinning(), positions, &normals);
  EXPECT_NEAR(glm::length(positions[4] - glm::vec3(-2, 0, 0)), 0.0f, 1e-5f);  // (0, 2) on the tip
  EXPECT_NEAR(glm::length(positions[1] - glm::vec3(0, 1, 0)), 0.0f, 1e-5f);   // (1, 0) on the root
  EXPECT_NEAR(glm::length(positions[2] - glm::vec3(-1, 0, 0)), 0.0f, 1e-5f);  // (0, 1) on both
  EXPECT_NEAR(glm::length(normals[0] - glm::vec3(0, 0, -1)), 0.0f, 1e-5f);

  // The tip alone moved by 4 along x: the vertices shared half and half move half as far.
  ArmPose bent;
  bent.Add(OneTrackMotion("先", {{0, 0, 4, 0, 0}}));
  bent.Evaluate({1.0f});
  platform::SkinVertices(bent.model, bent.pose.skinning(), positions);
  EXPECT_NEAR(positions[4].x, 4.0f, 1e-5f);
  EXPECT_NEAR(positions[2].x, 2.0f, 1e-5f);
  EXPECT_NEAR(positions[0].x, 0.0f, 1e-5f);
}

// The generated figure under the generated motions.
class GeneratedMotions : public testing::Test {
 protected:
  void SetUp() override {
    model_ = platform::ParsePmd(modeltest::ReadResource(modeltest::kUnknownPmd));
  }
  // The world position of a frame under a motion at a time (rate 1).
  glm::vec3 At(const platform::Motion& motion, float frame, const char* bone) {
    const auto tracks = platform::MatchTracks(model_, motion);
    const platform::MotionLayer layer{&motion, &tracks, frame, 1.0f};
    platform::Pose pose;
    pose.Evaluate(model_, std::span(&layer, 1));
    return glm::vec3(pose.world()[model_.FindFrame(bone)][3]);
  }
  platform::Motion Load(const char* name) {
    return platform::ParseVmd(modeltest::ReadResource(std::string("motions/") + name));
  }
  platform::ModelData model_;
};

TEST_F(GeneratedMotions, WalkAndRunSwingTheLegsInTurn) {
  for (const char* name : {"basic_walk.vmd", "basic_run.vmd"}) {
    const platform::Motion m = Load(name);
    const float half = m.total_frames / 2;
    // Forward is -z: the left foot leads at the start, the right one half a cycle later.
    const float left0 = At(m, 0, "左足首").z, right0 = At(m, 0, "右足首").z;
    const float left1 = At(m, half, "左足首").z, right1 = At(m, half, "右足首").z;
    EXPECT_LT(left0, right0 - 2.0f) << name;
    EXPECT_LT(right1, left1 - 2.0f) << name;
    // The hands swing against the feet.
    EXPECT_GT(At(m, 0, "左手首").z, At(m, 0, "右手首").z) << name;
    // The loop ends where it began.
    for (const char* bone : {"左足首", "右手首", "頭", "センター"}) {
      EXPECT_NEAR(glm::length(At(m, 0, bone) - At(m, m.total_frames, bone)), 0.0f, 1e-4f) << name << bone;
    }
    // The feet stay about the floor: neither sinks far below it nor floats.
    for (float f = 0; f <= m.total_frames; f += 1) {
      EXPECT_GT(At(m, f, "左足首").y, -0.6f) << name << " frame " << f;
    }
  }
}

TEST_F(GeneratedMotions, StandLowersTheArmsAndBreathes) {
  const platform::Motion stand = Load("basic_stand.vmd");
  const glm::vec3 bind_hand = model_.frames[model_.FindFrame("左手首")].bind_position;
  // The arms hang 78 degrees below the horizontal instead of 40.
  EXPECT_LT(At(stand, 0, "左手首").y, bind_hand.y - 1.5f);
  EXPECT_LT(At(stand, 0, "右手首").y, bind_hand.y - 1.5f);
  EXPECT_LT(At(stand, 0, "左手首").x, 0.6f * bind_hand.x);  // close to the body
  EXPECT_GT(At(stand, 30, "頭").y, At(stand, 0, "頭").y);
}

}  // namespace

namespace {

// A leg: hip "足" at 10, knee "ひざ" at 5, ankle "足首" at 0, and the IK frame "足ＩＫ" at the
// ankle; the chain brings the ankle to the IK frame by turning the knee (bending one way
// only) and the hip. Read back from a PMD file, as a user's model comes.
platform::ModelData Leg() {
  platform::ModelData m;
  m.format = platform::ModelFormat::kPmd;
  m.name = "脚";
  m.frames = {{"足", -1, {0, 10, 0}, {}}, {"ひざ", 0, {0, 5, 0}, {}}, {"足首", 1, {0, 0, 0}, {}},
              {"足ＩＫ", -1, {0, 0, 0}, {}}};
  m.SetBindFromPositions();
  platform::ModelVertex v;
  m.vertices = {v, v, v};
  m.indices = {0, 1, 2};
  platform::ModelMaterial mat;
  mat.index_count = 3;
  m.materials = {mat};
  m.ik_chains = {{3, 2, 40, 1.0f, {{1}, {0}}}};
  m.Finish();
  return platform::ParsePmd(modelgen::WritePmd(m));
}

glm::vec3 FrameAt(const platform::ModelData& model, const platform::Motion& motion, const char* name) {
  const auto tracks = platform::MatchTracks(model, motion);
  const platform::MotionLayer layer{&motion, &tracks, 0, 1};
  platform::Pose pose;
  pose.Evaluate(model, std::span(&layer, 1));
  return glm::vec3(pose.world()[model.FindFrame(name)][3]);
}

TEST(InverseKinematics, TheChainBringsTheAnkleToItsIkFrame) {
  const platform::ModelData leg = Leg();
  ASSERT_EQ(leg.ik_chains.size(), 1u);
  EXPECT_TRUE(leg.ik_chains[0].links[0].limited);  // the knee
  const platform::Motion lift = OneTrackMotion("足ＩＫ", {{0, 0, 0, 3, -2}});
  EXPECT_NEAR(glm::length(FrameAt(leg, lift, "足首") - glm::vec3(0, 3, -2)), 0.0f, 0.05f);
  // The knee bends forwards (towards -z, the front), never backwards.
  EXPECT_LT(FrameAt(leg, lift, "ひざ").z, -1.0f);
  // A goal behind the leg: the knee still may not bend the other way.
  const platform::Motion back = OneTrackMotion("足ＩＫ", {{0, 0, 0, 3, 2}});
  EXPECT_LT(FrameAt(leg, back, "ひざ").z, FrameAt(leg, back, "足首").z + 0.01f);
}

TEST(InverseKinematics, MotionsWithoutTheIkFrameKeepTheirOwnPose) {
  // The generated motions turn the hip and knee themselves: IK stays out of their way.
  const platform::ModelData leg = Leg();
  platform::Motion swing = OneTrackMotion("足", {{0, 0}});
  swing.tracks[0].keys[0].rotation = glm::angleAxis(glm::radians(30.0f), glm::vec3(1, 0, 0));
  const glm::vec3 ankle = FrameAt(leg, swing, "足首");
  EXPECT_NEAR(ankle.z, -10.0f * std::sin(glm::radians(30.0f)), 1e-4f);
}

}  // namespace
