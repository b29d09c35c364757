#include "platform/model/skeleton.h"

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

namespace kit {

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
  std::vector<glm::vec4> sums(n, glm::vec4(0.0f, 0.0f, 0.0f, bind_share));  // x, y, z, w
  for (const MotionLayer& layer : layers) {
    if (!(layer.rate > 0.0f) || !std::isfinite(layer.rate) || !layer.motion ||
        !layer.track_of_frame || layer.track_of_frame->size() != n) {
      continue;
    }
    const float w = layer.rate * scale;
    for (size_t f = 0; f < n; ++f) {
      const int track = (*layer.track_of_frame)[f];
      if (track < 0 || track >= static_cast<int>(layer.motion->tracks.size())) {
        sums[f].w += w;  // the bind pose in this layer's share
        continue;
      }
      const BoneSample s = SampleTrack(layer.motion->tracks[track], layer.frame);
      bones_[f].offset += s.position * w;
      glm::vec4 q(s.rotation.x, s.rotation.y, s.rotation.z, s.rotation.w);
      if (q.w < 0.0f) q = -q;  // one hemisphere, so the weighted sum does not cancel
      sums[f] += q * w;
    }
  }
  for (size_t f = 0; f < n; ++f) {
    const float len = glm::length(sums[f]);
    bones_[f].rotation = len > 1e-8f && std::isfinite(len)
                             ? glm::quat(sums[f].w / len, sums[f].x / len, sums[f].y / len,
                                         sums[f].z / len)
                             : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  }
  ComputeMatrices(model);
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

}  // namespace kit
