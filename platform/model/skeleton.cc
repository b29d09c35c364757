#include "platform/model/skeleton.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

namespace platform {

std::vector<int> MatchTracks(const ModelData& model, const Motion& motion) {
  std::vector<int> out(model.frames.size(), -1);
  for (size_t f = 0; f < model.frames.size(); ++f) out[f] = motion.FindTrack(model.frames[f].name);
  return out;
}

void Pose::Reset(const ModelData& model) {
  bones_.assign(model.frames.size(), BoneLocal{});
  ComputeMatrices(model);
}

void Pose::Evaluate(const ModelData& model, std::span<const MotionLayer> layers) {
  const size_t n = model.frames.size();
  bones_.assign(n, BoneLocal{});
  float total = 0.0f;
  for (const MotionLayer& layer : layers) {
    if (layer.rate > 0.0f && std::isfinite(layer.rate)) total += layer.rate;
  }
  const float scale = total > 1.0f ? 1.0f / total : 1.0f;
  const float bind_share = total > 1.0f ? 0.0f : 1.0f - total;
  // Rotations are blended one share after the other by slerp, starting from the bind pose's
  // share, so a blend of two turns by rate r lies r of the way from one to the other.
  std::vector<float> weight(n, bind_share);
  auto add = [&](size_t f, const glm::quat& q, float w) {
    const float total = weight[f] + w;
    bones_[f].rotation = weight[f] <= 0.0f ? q : glm::slerp(bones_[f].rotation, q, w / total);
    weight[f] = total;
  };
  for (const MotionLayer& layer : layers) {
    if (!(layer.rate > 0.0f) || !std::isfinite(layer.rate) || !layer.motion ||
        !layer.track_of_frame || layer.track_of_frame->size() != n) {
      continue;
    }
    const float w = layer.rate * scale;
    for (size_t f = 0; f < n; ++f) {
      const int track = (*layer.track_of_frame)[f];
      if (track < 0 || track >= static_cast<int>(layer.motion->tracks.size())) {
        add(f, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), w);  // the bind pose in this layer's share
        continue;
      }
      const BoneSample s = SampleTrack(layer.motion->tracks[track], layer.frame);
      bones_[f].offset += s.position * w;
      add(f, s.rotation, w);
    }
  }
  for (BoneLocal& b : bones_) {
    const float len = glm::length(b.rotation);
    b.rotation = len > 1e-8f && std::isfinite(len) ? b.rotation / len : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  }
  ComputeMatrices(model);

  bool solved = false;
  for (const IkChain& chain : model.ik_chains) {
    bool driven = false;
    for (const MotionLayer& layer : layers) {
      driven = driven || (layer.rate > 0.0f && layer.track_of_frame &&
                          layer.track_of_frame->size() == n && (*layer.track_of_frame)[chain.frame] >= 0);
    }
    if (!driven) continue;
    SolveIk(model, chain);
    solved = true;
  }
  if (solved) ComputeMatrices(model);
}

void Pose::UpdateWorld(const ModelData& model, int f) {
  const BoneLocal& b = bones_[f];
  local_[f] = glm::translate(glm::mat4(1.0f), b.offset) * model.frames[f].bind_local * glm::mat4_cast(b.rotation);
  const int parent = model.frames[f].parent;
  world_[f] = parent < 0 ? local_[f] : world_[parent] * local_[f];
}

void Pose::SolveIk(const ModelData& model, const IkChain& chain) {
  // The frames from each link down to the target, to refresh after the link turns.
  std::vector<std::vector<int>> below(chain.links.size());
  for (size_t l = 0; l < chain.links.size(); ++l) {
    int f = chain.target;
    std::vector<int> path;
    for (size_t guard = 0; f >= 0 && f != chain.links[l].frame && guard < model.frames.size(); ++guard) {
      path.push_back(f);
      f = model.frames[f].parent;
    }
    if (f != chain.links[l].frame) return;  // the link is no ancestor of the target
    below[l].assign(path.rbegin(), path.rend());
  }
  const int iterations = std::clamp(chain.iterations, 0, kMaxIkSolveIterations);
  const float limit = chain.angle_limit > 0.0f ? chain.angle_limit : 3.1415927f;
  const glm::vec3 goal(world_[chain.frame][3]);
  for (int it = 0; it < iterations; ++it) {
    for (size_t l = 0; l < chain.links.size(); ++l) {
      const IkLink& link = chain.links[l];
      const glm::mat4 inverse = glm::inverse(world_[link.frame]);
      const glm::vec3 effector = glm::vec3(inverse * world_[chain.target][3]);
      const glm::vec3 wanted = glm::vec3(inverse * glm::vec4(goal, 1.0f));
      const float le = glm::length(effector), lw = glm::length(wanted);
      if (!(le > 1e-6f) || !(lw > 1e-6f)) continue;
      const glm::vec3 a = effector / le, b = wanted / lw;
      const float angle = std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f));
      glm::vec3 axis = glm::cross(a, b);
      if (!(angle > 1e-5f) || !(glm::length(axis) > 1e-8f)) continue;
      axis = glm::normalize(axis);
      glm::quat q = bones_[link.frame].rotation * glm::angleAxis(std::min(angle, limit), axis);
      if (link.limited) {
        // Limits per axis on the link's turn, taken as Euler angles (x, then y, then z).
        glm::vec3 e = glm::eulerAngles(q);
        e = glm::clamp(e, glm::min(link.lower, link.upper), glm::max(link.lower, link.upper));
        q = glm::quat(e);
      }
      bones_[link.frame].rotation = glm::normalize(q);
      UpdateWorld(model, link.frame);
      for (int f : below[l]) UpdateWorld(model, f);
    }
  }
}

void Pose::ComputeMatrices(const ModelData& model) {
  const size_t n = model.frames.size();
  local_.assign(n, glm::mat4(1.0f));
  world_.assign(n, glm::mat4(1.0f));
  skinning_.assign(n, glm::mat4(1.0f));
  for (int f : model.frame_order) {
    const BoneLocal& b = bones_[f];
    local_[f] = glm::translate(glm::mat4(1.0f), b.offset) * model.frames[f].bind_local *
                glm::mat4_cast(b.rotation);
    const int parent = model.frames[f].parent;
    world_[f] = parent < 0 ? local_[f] : world_[parent] * local_[f];
    skinning_[f] = world_[f] * model.inverse_bind_world[f];
  }
}

void SkinVertices(const ModelData& model, std::span<const glm::mat4> skinning,
                  std::vector<glm::vec3>& positions, std::vector<glm::vec3>* normals) {
  positions.resize(model.vertices.size());
  if (normals) normals->resize(model.vertices.size());
  for (size_t i = 0; i < model.vertices.size(); ++i) {
    const ModelVertex& v = model.vertices[i];
    glm::mat4 m(0.0f);
    if (skinning.empty()) {
      m = glm::mat4(1.0f);
    } else {
      for (int k = 0; k < 4; ++k) {
        if (v.weights[k] > 0.0f && v.bones[k] < skinning.size()) m += skinning[v.bones[k]] * v.weights[k];
      }
    }
    positions[i] = glm::vec3(m * glm::vec4(v.position, 1.0f));
    if (normals) {
      const glm::vec3 n = glm::mat3(m) * v.normal;
      const float len = glm::length(n);
      (*normals)[i] = len > 0.0f ? n / len : v.normal;
    }
  }
}

}  // namespace platform
