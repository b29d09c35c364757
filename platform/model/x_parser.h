#pragma once
// DirectX .x models in each of their forms: text ("xof 0303txt 0032"), binary ("bin ", floats of
// 32 or 64 bits) and both compressed with MSZIP ("tzip", "bzip"). Frames with their transforms,
// meshes with normals, texture coordinates, material lists and skin weights are read; templates
// are skipped. One grammar reads the tokens of every form. Any thread.
#include <cstdint>
#include <span>

#include "platform/model/model_data.h"

namespace platform {

// Throws ModelFormatError for a file that is not a readable .x model.
ModelData ParseX(std::span<const uint8_t> file);

}  // namespace platform
