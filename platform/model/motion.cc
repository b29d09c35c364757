#include "platform/model/motion.h"

#include <algorithm>
#include <cmath>

namespace platform {

float BezierCurve::Evaluate(float x) const {
  if (!(x > 0.0f)) return 0.0f;
  if (x >= 1.0f) return 1.0f;
  if (IsLinear()) return x;
  const float ax = x1 / 127.0f, ay = y1 / 127.0f, bx = x2 / 127.0f, by = y2 / 127.0f;
  // B(s) = 3(1-s)^2 s P1 + 3(1-s) s^2 P2 + s^3; x(s) rises from 0 to 1 since both control
  // x values lie in [0, 1], so bisection finds the s of x.
  auto bezier = [](float s, float p1, float p2) {
    const float r = 1.0f - s;
    return 3.0f * r * r * s * p1 + 3.0f * r * s * s * p2 + s * s * s;
  };
  float lo = 0.0f, hi = 1.0f, s = x;
  for (int i = 0; i < 24; ++i) {
    const float fx = bezier(s, ax, bx) - x;
    if (std::fabs(fx) < 1e-6f) break;
    if (fx > 0.0f) {
      hi = s;
    } else {
      lo = s;
    }
    s = 0.5f * (lo + hi);
  }
  return bezier(s, ay, by);
}

BoneSample SampleTrack(const BoneTrack& track, float frame) {
  const auto& keys = track.keys;
  if (keys.empty()) return {};
  if (!(frame > static_cast<float>(keys.front().frame))) {
    return {keys.front().position, keys.front().rotation};
  }
  if (frame >= static_cast<float>(keys.back().frame)) {
    return {keys.back().position, keys.back().rotation};
  }
  // The first key after the time; the one before it starts the span.
  const auto next = std::upper_bound(keys.begin(), keys.end(), frame, [](float f, const BoneKey& k) {
    return f < static_cast<float>(k.frame);
  });
  const BoneKey& b = *next;
  const BoneKey& a = *(next - 1);
  const float span = static_cast<float>(b.frame) - static_cast<float>(a.frame);
  const float t = span > 0.0f ? (frame - static_cast<float>(a.frame)) / span : 1.0f;
  BoneSample out;
  for (int axis = 0; axis < 3; ++axis) {
    const float w = b.curves[axis].Evaluate(t);
    out.position[axis] = a.position[axis] + (b.position[axis] - a.position[axis]) * w;
  }
  out.rotation = glm::slerp(a.rotation, b.rotation, b.curves[3].Evaluate(t));
  return out;
}

int Motion::FindTrack(std::string_view bone_name) const {
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].bone_name == bone_name) return static_cast<int>(i);
  }
  return -1;
}

void Motion::Finish() {
  total_frames = 0.0f;
  for (BoneTrack& track : tracks) {
    auto& keys = track.keys;
    std::stable_sort(keys.begin(), keys.end(),
                     [](const BoneKey& a, const BoneKey& b) { return a.frame < b.frame; });
    // Of keys on one frame, the one written last stays.
    std::vector<BoneKey> unique;
    unique.reserve(keys.size());
    for (const BoneKey& k : keys) {
      if (!unique.empty() && unique.back().frame == k.frame) {
        unique.back() = k;
      } else {
        unique.push_back(k);
      }
    }
    keys = std::move(unique);
    if (!keys.empty()) total_frames = std::max(total_frames, static_cast<float>(keys.back().frame));
  }
}

}  // namespace platform
