#pragma once
// DirectX .x models in the text form ("xof 0303txt 0032"): frames with their transforms, meshes
// with normals, texture coordinates, material lists and skin weights. The binary and compressed
// forms are refused with an error.
#include <cstdint>
#include <span>

#include "platform/model/model_data.h"

namespace platform {

// Throws ModelFormatError for a file that is not a readable text .x model.
ModelData ParseX(std::span<const uint8_t> file);

}  // namespace platform
