#include "tools/modelgen/motions.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "tools/modelgen/character.h"

namespace modelgen {
namespace {

constexpr float kDeg = 3.14159265358979f / 180.0f;
const glm::vec3 kX(1.0f, 0.0f, 0.0f), kY(0.0f, 1.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);
// A gentle start and end for the slow stand loop.
constexpr platform::BezierCurve kEase{40, 0, 87, 127};
constexpr platform::BezierCurve kLinear{20, 20, 107, 107};

class MotionWriter {
 public:
  void Key(const std::string& bone, uint32_t frame, const glm::quat& rotation,
           const glm::vec3& position = glm::vec3(0.0f), platform::BezierCurve curve = kLinear) {
    auto [it, added] = tracks_.emplace(bone, motion_.tracks.size());
    if (added) motion_.tracks.push_back(platform::BoneTrack{bone, {}});
    platform::BoneKey key;
    key.frame = frame;
    key.rotation = rotation;
    key.position = position;
    key.curves = {curve, curve, curve, curve};
    motion_.tracks[it->second].keys.push_back(key);
  }
  platform::Motion Done() {
    motion_.model_name = "basic";
    motion_.Finish();
    return motion_;
  }

 private:
  platform::Motion motion_;
  std::map<std::string, size_t> tracks_;
};

glm::quat Turn(float degrees, const glm::vec3& axis) {
  return glm::angleAxis(degrees * kDeg, glm::normalize(axis));
}

// Side 0 is the left (+x), 1 the right.
const char* Side(int side) { return side == 0 ? "左" : "右"; }
float Sign(int side) { return side == 0 ? 1.0f : -1.0f; }

// The upper arm lowered from its rest by `lower` degrees and swung forward by `swing` degrees.
glm::quat Arm(int side, float lower, float swing) {
  return Turn(swing, kX) * Turn(-lower * Sign(side), kZ);
}

// The forearm bent forward by `bend` degrees: about the axis across the arm's rest direction
// and the model's front (-z).
glm::quat Elbow(int side, float bend) {
  const float rest = kArmRestDegrees * kDeg;
  const glm::vec3 dir(std::cos(rest) * Sign(side), -std::sin(rest), 0.0f);
  return Turn(bend, glm::cross(dir, -kZ));
}

// The thigh swung forward, the knee bent back, the ankle turned to keep the foot level.
void Leg(MotionWriter& m, int side, uint32_t frame, float swing, float bend) {
  const std::string s = Side(side);
  m.Key(s + "足", frame, Turn(swing, kX));
  m.Key(s + "ひざ", frame, Turn(-bend, kX));
  m.Key(s + "足首", frame, Turn(bend - swing, kX));
}

}  // namespace

platform::Motion BuildStandMotion() {
  MotionWriter m;
  // Breathing: the body rises and leans back a little at frame 30.
  for (uint32_t f : {0u, 30u, 60u}) {
    const float breath = f == 30 ? 1.0f : 0.0f;
    m.Key("センター", f, glm::quat(1, 0, 0, 0), {0.0f, -0.05f + 0.08f * breath, 0.0f}, kEase);
    m.Key("上半身", f, Turn(1.5f * breath, kX), glm::vec3(0.0f), kEase);
    m.Key("頭", f, Turn(-2.0f + 2.5f * breath, kX) * Turn(3.0f * breath, kZ), glm::vec3(0.0f), kEase);
    for (int side = 0; side < 2; ++side) {
      const std::string s = Side(side);
      m.Key(s + "腕", f, Arm(side, 40.0f - 2.0f * breath, 2.0f), glm::vec3(0.0f), kEase);
      m.Key(s + "ひじ", f, Elbow(side, 10.0f + 3.0f * breath), glm::vec3(0.0f), kEase);
    }
  }
  m.Key("下半身", 0, glm::quat(1, 0, 0, 0));
  return m.Done();
}

platform::Motion BuildWalkMotion() {
  MotionWriter m;
  // Frames 0 and 15: the left and the right foot forward; 8 and 23: the other leg passes.
  struct Phase {
    uint32_t frame;
    float swing, bend;  // left thigh and knee
    float bob;
  };
  const Phase left[] = {{0, 22, 5, -0.15f}, {8, 0, 10, 0.1f}, {15, -22, 15, -0.15f},
                        {23, 0, 45, 0.1f},  {30, 22, 5, -0.15f}};
  const Phase right[] = {{0, -22, 15, 0}, {8, 0, 45, 0}, {15, 22, 5, 0}, {23, 0, 10, 0}, {30, -22, 15, 0}};
  for (int i = 0; i < 5; ++i) {
    const uint32_t f = left[i].frame;
    Leg(m, 0, f, left[i].swing, left[i].bend);
    Leg(m, 1, f, right[i].swing, right[i].bend);
    m.Key("センター", f, glm::quat(1, 0, 0, 0), {0.0f, left[i].bob, 0.0f});
    // The arms swing against the legs of their own side; the chest turns with the arms and
    // the hips with the legs (a turn about +y brings the left side forward).
    m.Key("左腕", f, Arm(0, 42.0f, -left[i].swing * 0.8f));
    m.Key("右腕", f, Arm(1, 42.0f, -right[i].swing * 0.8f));
    m.Key("左ひじ", f, Elbow(0, 12.0f + std::max(0.0f, -left[i].swing) * 0.6f));
    m.Key("右ひじ", f, Elbow(1, 12.0f + std::max(0.0f, -right[i].swing) * 0.6f));
    m.Key("上半身", f, Turn(-left[i].swing * 0.2f, kY));
    m.Key("下半身", f, Turn(left[i].swing * 0.15f, kY));
    m.Key("頭", f, Turn(left[i].swing * 0.15f, kY));
  }
  return m.Done();
}

platform::Motion BuildRunMotion() {
  MotionWriter m;
  struct Phase {
    uint32_t frame;
    float swing, bend;
    float bob;
  };
  const Phase left[] = {{0, 38, 20, -0.35f}, {5, 5, 35, 0.3f}, {10, -32, 25, -0.35f},
                        {15, 12, 100, 0.3f}, {20, 38, 20, -0.35f}};
  const Phase right[] = {{0, -32, 25, 0}, {5, 12, 100, 0}, {10, 38, 20, 0}, {15, 5, 35, 0}, {20, -32, 25, 0}};
  for (int i = 0; i < 5; ++i) {
    const uint32_t f = left[i].frame;
    Leg(m, 0, f, left[i].swing, left[i].bend);
    Leg(m, 1, f, right[i].swing, right[i].bend);
    m.Key("センター", f, glm::quat(1, 0, 0, 0), {0.0f, left[i].bob - 0.4f, 0.0f});
    m.Key("上半身", f, Turn(-12.0f, kX) * Turn(-left[i].swing * 0.25f, kY));
    m.Key("下半身", f, Turn(left[i].swing * 0.15f, kY));
    m.Key("頭", f, Turn(8.0f, kX));
    m.Key("左腕", f, Arm(0, 30.0f, -left[i].swing * 1.0f));
    m.Key("右腕", f, Arm(1, 30.0f, -right[i].swing * 1.0f));
    m.Key("左ひじ", f, Elbow(0, 85.0f));
    m.Key("右ひじ", f, Elbow(1, 85.0f));
  }
  return m.Done();
}

}  // namespace modelgen
