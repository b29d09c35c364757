#pragma once
// PMX models (2.0 and 2.1): vertices (BDEF1/2/4, SDEF and QDEF weights), triangles, textures,
// materials and bones with their IK chains; morphs, display frames and physics are not read.
#include <cstdint>
#include <span>

#include "platform/model/model_data.h"

namespace platform {

// Throws ModelFormatError for a file that is not a well-formed PMX model.
ModelData ParsePmx(std::span<const uint8_t> file);

}  // namespace platform
