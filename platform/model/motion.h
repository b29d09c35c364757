#pragma once
// A motion: key frames per bone, matched to a model's frames by name, and their sampling with
// the cubic Bezier curves of the VMD format (four per key: X, Y and Z position and rotation).
// Time is counted in frames of 30 per second.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace platform {

// A curve from (0, 0) to (1, 1) with the control points (x1, y1) and (x2, y2), each coordinate
// a byte from 0 to 127 standing for 0 to 1. The default is the straight line.
struct BezierCurve {
  uint8_t x1 = 20;
  uint8_t y1 = 20;
  uint8_t x2 = 107;
  uint8_t y2 = 107;

  bool IsLinear() const { return x1 == y1 && x2 == y2; }
  // The curve's y at x (x from 0 to 1, clamped).
  float Evaluate(float x) const;
};

struct BoneKey {
  uint32_t frame = 0;
  glm::vec3 position{0.0f};                   // offset from the bind pose, parent's axes
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // relative to the bind pose
  // The curves leading from the previous key to this one: X, Y, Z and rotation.
  std::array<BezierCurve, 4> curves{};
};

struct BoneTrack {
  std::string bone_name;      // UTF-8
  std::vector<BoneKey> keys;  // ascending frames, one key per frame
};

struct BoneSample {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// The value of a track at a time in frames: the first key before it, the last key after it.
BoneSample SampleTrack(const BoneTrack& track, float frame);

struct Motion {
  std::string model_name;  // UTF-8, as the file names it
  std::vector<BoneTrack> tracks;
  float total_frames = 0.0f;  // the frame of the last key

  // The track of that bone, -1 when the motion has none.
  int FindTrack(std::string_view bone_name) const;
  // Sorts each track's keys by frame (a later key of the same frame replaces an earlier one)
  // and computes total_frames.
  void Finish();
};

}  // namespace platform
