#pragma once
// The maths of the 3D view, without any GL: a camera (eye, target, up +Y) with a perspective
// projection, in the kit's left-handed world (+X right, +Y up, +Z into the screen when the
// camera looks along +Z). Depth as the kit reports it runs from 0 at the near plane to 1 at the
// far plane; points behind the eye or nearer than the near plane get a depth outside (0, 1).
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace platform {

struct ViewVolume {
  glm::vec3 eye{0.0f, 0.0f, -1.0f};
  glm::vec3 target{0.0f};
  float field_of_view = 1.0471976f;  // vertical, radians
  float near_distance = 1.0f;
  float far_distance = 10000.0f;
  int screen_width = 800;
  int screen_height = 600;
};

// World to view space: the eye at the origin looking along +Z, +Y up. A target on the eye, or
// straight above or below it, still gives a usable view.
glm::mat4 ViewMatrix(const ViewVolume& volume);
// View to clip space with the depth range the kit reports (0 near, 1 far).
glm::mat4 DepthProjection(const ViewVolume& volume);
// View to clip space as OpenGL takes it (-1 near, +1 far); the same picture as DepthProjection.
glm::mat4 GlProjection(const ViewVolume& volume);

// Screen position of a world point: x and y in screen pixels (origin top-left, y down) and the
// depth. A point on the eye's plane gets the depth -1.
glm::vec3 ProjectToScreen(const ViewVolume& volume, const glm::vec3& point);

// Whether a depth lies strictly inside the view volume's depth range.
inline bool IsDepthInView(float depth) { return depth > 0.0f && depth < 1.0f; }

}  // namespace platform
