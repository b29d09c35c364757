/*
 * Forwards every frame query unchanged to the model kit, so each function returns whatever the kit
 * returns for the same model handle and frame number.
 */
#include "platform/model_frames.h"

#include "platform/model/model_kit.h"

namespace platform {

int GetFrameCount(int model) { return kit::GetFrameCount(model); }
std::wstring GetFrameName(int model, int frame) { return kit::GetFrameName(model, frame); }
int GetFrameParent(int model, int frame) { return kit::GetFrameParent(model, frame); }
glm::vec3 GetFrameWorldPosition(int model, int frame) { return kit::GetFramePosition(model, frame); }
glm::mat4 GetFrameLocalMatrix(int model, int frame) { return kit::GetFrameLocalMatrix(model, frame); }

}  // namespace platform
