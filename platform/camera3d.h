#pragma once
// The kit's 3D camera: eye and look-at point (the up direction is always +Y), a perspective
// projection by vertical field of view, and the near and far clipping distances. The screen
// size is the graph mode's. The settings hold for every 3D draw that follows and for the
// world-to-screen conversion. Any thread (the state is guarded).
#include <glm/vec3.hpp>

#include "platform/view_math.h"

namespace platform {

void SetCameraEyeAndTarget(const glm::vec3& eye, const glm::vec3& target);
// The eye and the look-at point last set.
glm::vec3 GetCameraEye();
glm::vec3 GetCameraTarget();
// Vertical field of view in radians (default 60 degrees).
void SetCameraFieldOfView(float radians);
// Near and far clipping distances (default 10 and 10000).
void SetCameraClipDistances(float near_distance, float far_distance);

// The whole view as it stands, at the current screen size.
ViewVolume GetCameraView();

// Screen x, y (pixels, origin top-left) and depth of a world point; the depth lies strictly
// between 0 and 1 exactly for points between the near and far planes in front of the eye.
glm::vec3 WorldToScreen(const glm::vec3& point);

}  // namespace platform
