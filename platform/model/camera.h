#pragma once
// The kit's 3D camera, one for the process: eye and target (up is +Y), a vertical field of
// view, clipping distances and the screen size. The view is left-handed and the projection
// maps depth from 0 at the near plane to 1 at the far plane, so a point inside the view volume
// converts to a screen depth in (0, 1) and every other point to a depth outside it. Drawing
// takes its matrices from here, so what is drawn and what converts agree.
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace platform {

void SetCameraEyeAndTarget(const glm::vec3& eye, const glm::vec3& target);
glm::vec3 GetCameraPosition();
glm::vec3 GetCameraTarget();
// Vertical field of view in radians (default 60 degrees).
void SetCameraPerspective(float fov);
float GetCameraFov();
// Clipping distances (default 10 and 10000); ignored unless 0 < near < far.
void SetCameraClipDistances(float near_distance, float far_distance);
float GetCameraNear();
float GetCameraFar();
// The drawing area in pixels (default 640 x 480); the window sets it.
void SetCameraScreenSize(int width, int height);

glm::mat4 GetCameraViewMatrix();
glm::mat4 GetCameraProjectionMatrix();
// Screen x (right) and y (down) in pixels, and the depth.
glm::vec3 ConvertWorldToScreen(const glm::vec3& point);

}  // namespace platform
