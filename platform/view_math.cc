#include "platform/view_math.h"

#include <algorithm>
#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

namespace platform {
namespace {

float Aspect(const ViewVolume& v) {
  return v.screen_height > 0 ? static_cast<float>(std::max(v.screen_width, 1)) / v.screen_height
                             : 1.0f;
}

// Near and far kept usable: a positive near plane, a far plane beyond it, a field of view
// inside (0, pi).
struct Range {
  float fov, near, far;
};
Range SaneRange(const ViewVolume& v) {
  Range r{v.field_of_view, v.near_distance, v.far_distance};
  if (!(r.fov > 0.0001f && r.fov < 3.1414f)) r.fov = 1.0471976f;
  if (!(r.near > 0.0f)) r.near = 0.0001f;
  if (!(r.far > r.near)) r.far = r.near * 2.0f;
  return r;
}

}  // namespace

glm::mat4 ViewMatrix(const ViewVolume& volume) {
  glm::vec3 forward = volume.target - volume.eye;
  const float length = glm::length(forward);
  if (!(length > 0.0f) || !std::isfinite(length)) forward = glm::vec3(0.0f, 0.0f, 1.0f);
  forward = glm::normalize(forward);
  // Looking straight up or down: +Y cannot be the up direction, the view's top points to +Z.
  glm::vec3 up(0.0f, 1.0f, 0.0f);
  if (std::abs(glm::dot(forward, up)) > 0.99999f) up = glm::vec3(0.0f, 0.0f, forward.y > 0 ? -1.0f : 1.0f);
  return glm::lookAtLH(volume.eye, volume.eye + forward, up);
}

glm::mat4 DepthProjection(const ViewVolume& volume) {
  const Range r = SaneRange(volume);
  return glm::perspectiveLH_ZO(r.fov, Aspect(volume), r.near, r.far);
}

glm::mat4 GlProjection(const ViewVolume& volume) {
  const Range r = SaneRange(volume);
  return glm::perspectiveLH_NO(r.fov, Aspect(volume), r.near, r.far);
}

glm::vec3 ProjectToScreen(const ViewVolume& volume, const glm::vec3& point) {
  const glm::vec4 clip = DepthProjection(volume) * ViewMatrix(volume) * glm::vec4(point, 1.0f);
  if (!(std::abs(clip.w) > 1e-7f)) return glm::vec3(0.0f, 0.0f, -1.0f);
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  return glm::vec3((ndc.x + 1.0f) * 0.5f * volume.screen_width,
                   (1.0f - ndc.y) * 0.5f * volume.screen_height, ndc.z);
}

}  // namespace platform
