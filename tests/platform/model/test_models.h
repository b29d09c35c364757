#pragma once
// Small hand-made models and motions for the model tests, and the paths of the generated
// resources.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/model/model_data.h"
#include "platform/model/motion.h"

namespace modeltest {

// The resources folder of the runnable tree, which the build fills.
std::string ResourcePath(const std::string& relative);
std::vector<uint8_t> ReadResource(const std::string& relative);

inline const std::string kUnknownPmd = "models/ささめ(ほしかげ)式アンノウン/アンノウン.pmd";
inline const std::string kSoraPmd = "models/ほしかげ式ソラノア/ソラノア.pmd";
inline const std::string kStageX = "models/ナギサ町/nagisa.x";
inline const std::string kSkyX = "models/入道雲のある風景/sky.x";

// A two-bone arm: "根元" at the origin, "先" at (0, 2, 0) below it; a quad from y = 0 to y = 2,
// its lower vertices on the root bone, its upper ones on the tip, the middle row shared half
// and half. One material with the texture "tex.tga" and the sphere map "sph.spa".
platform::ModelData ArmModel();

// A motion with one track of keys (frame, rotation about y in degrees, position).
struct KeySpec {
  uint32_t frame;
  float yaw_degrees;
  float x = 0, y = 0, z = 0;
};
platform::Motion OneTrackMotion(const std::string& bone, const std::vector<KeySpec>& keys);

}  // namespace modeltest
