#pragma once
// VMD motions: the bone key frames with their interpolation curves. Morph, camera, light,
// shadow and IK-switch records are checked for size and passed over. Bone names are CP932 in
// the file, UTF-8 here.
#include <cstdint>
#include <span>

#include "platform/model/motion.h"

namespace platform {

// Throws ModelFormatError for a file that is not a well-formed VMD motion.
Motion ParseVmd(std::span<const uint8_t> file);

}  // namespace platform
