#pragma once
// The generated skydome "入道雲のある風景": a sphere of radius 100 seen from inside, its texture
// wrapped once around and from the zenith to the nadir, lit by nothing (emissive white).
#include "platform/model/model_data.h"

namespace modelgen {

inline constexpr float kSkydomeRadius = 100.0f;

// The model names its texture "sky.tga" (see SkyTexture).
platform::ModelData BuildSkydome();

}  // namespace modelgen
