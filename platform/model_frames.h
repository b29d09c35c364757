#pragma once
// The frames (bones) of a model: how many, their names, where they stand in the world in the
// model's current pose and placement, and their transform relative to the parent frame. The
// local matrix is glm's column form: its translation is m[3] (the fourth row of the row-vector
// matrices that model files and their tools write). Any thread.
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace platform {

int GetFrameCount(int model);  // -1 for a dead handle
std::wstring GetFrameName(int model, int frame);
int GetFrameParent(int model, int frame);  // -1 for a root frame, -2 on failure
glm::vec3 GetFrameWorldPosition(int model, int frame);
glm::mat4 GetFrameLocalMatrix(int model, int frame);

}  // namespace platform
