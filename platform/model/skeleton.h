#pragma once
// Poses of a model's skeleton: motions sampled and blended per frame, the frames' local and
// model-space matrices, and the skinning matrices that move the vertices (on the GPU when drawn;
// SkinVertices is the same sum on the CPU).
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "platform/model/model_data.h"
#include "platform/model/motion.h"

namespace platform {

// A frame's change against its bind pose.
struct BoneLocal {
  glm::vec3 offset{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// One attached motion as the blend sees it.
struct MotionLayer {
  const Motion* motion = nullptr;
  const std::vector<int>* track_of_frame = nullptr;  // from MatchTracks
  float frame = 0.0f;                                // time in frames
  float rate = 0.0f;                                 // blend weight
};

// For each frame of the model, the motion's track of the same name (-1 where there is none).
std::vector<int> MatchTracks(const ModelData& model, const Motion& motion);

class Pose {
 public:
  // The bind pose.
  void Reset(const ModelData& model);
  // Blends the layers frame by frame: each layer weighs its rate, and what the rates leave of 1
  // goes to the bind pose; rates adding up to more than 1 are scaled down to add up to 1. A
  // frame that a layer's motion has no track for takes the bind pose in that layer's share.
  // Offsets add up by weight; rotations are slerped share by share (exact for two shares).
  // Then every IK chain whose IK frame a weighing motion moves is solved (cyclic coordinate
  // descent within the chain's iterations, step and angle limits); a motion that moves the
  // chain's frames directly and not its IK frame keeps its own pose.
  void Evaluate(const ModelData& model, std::span<const MotionLayer> layers);

  const std::vector<BoneLocal>& bones() const { return bones_; }
  // Per frame: the transform relative to the parent, the model-space transform, and the
  // skinning matrix (model-space transform times the inverse bind transform).
  const std::vector<glm::mat4>& local() const { return local_; }
  const std::vector<glm::mat4>& world() const { return world_; }
  const std::vector<glm::mat4>& skinning() const { return skinning_; }

 private:
  void ComputeMatrices(const ModelData& model);
  void SolveIk(const ModelData& model, const IkChain& chain);
  void UpdateWorld(const ModelData& model, int frame);

  std::vector<BoneLocal> bones_;
  std::vector<glm::mat4> local_;
  std::vector<glm::mat4> world_;
  std::vector<glm::mat4> skinning_;
};

// The vertices moved by the skinning matrices (a model without frames stays as it is).
void SkinVertices(const ModelData& model, std::span<const glm::mat4> skinning,
                  std::vector<glm::vec3>& positions, std::vector<glm::vec3>* normals = nullptr);

}  // namespace platform
