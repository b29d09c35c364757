#pragma once
// PMD models: vertices, triangles, materials, bones and IK chains; morphs, display lists and
// physics are checked for size and passed over. Text is CP932 in the file, UTF-8 here.
#include <cstdint>
#include <span>

#include "platform/model/model_data.h"

namespace platform {

// Throws ModelFormatError for a file that is not a well-formed PMD model. The textures are
// named but not read (see model_file.h).
ModelData ParsePmd(std::span<const uint8_t> file);

}  // namespace platform
