/*
 * Keeps one camera for the whole process in a function-local static, with a mutex that every
 * getter and setter takes. Setters leave the old value in place when given out-of-range input. The
 * view and projection matrices are rebuilt from the current fields on each request.
 * ConvertWorldToScreen builds both under a single lock, so a concurrent setter cannot mix old and
 * new state within one conversion.
 */
#include "platform/model/camera.h"

#include <cmath>
#include <mutex>

#include <glm/gtc/matrix_transform.hpp>

namespace platform {
namespace {

struct Camera {
  std::mutex mutex;
  glm::vec3 eye{0.0f, 0.0f, -10.0f};
  glm::vec3 target{0.0f};
  float fov = 1.0471976f;
  float near_distance = 10.0f;
  float far_distance = 10000.0f;
  int width = 640;
  int height = 480;

  glm::mat4 View() const {
    // An eye straight above or below its target still needs a side direction.
    const glm::vec3 forward = target - eye;
    // Uses +Y as up unless the view direction is almost vertical, that is, its horizontal part is
    // at most a millionth of its vertical part. In that case it uses +Z. For example, an eye at
    // (0, 10, 0) looking at the origin gives forward (0, -10, 0), which picks +Z.
    const glm::vec3 up = std::fabs(forward.x) + std::fabs(forward.z) > 1e-6f * std::fabs(forward.y)
                             ? glm::vec3(0.0f, 1.0f, 0.0f)
                             : glm::vec3(0.0f, 0.0f, 1.0f);
    return glm::lookAtLH(eye, target, up);
  }
  glm::mat4 Projection() const {
    return glm::perspectiveLH_ZO(fov, float(width) / float(height), near_distance, far_distance);
  }
};

Camera& State() {
  // The camera is constructed once, on the first call, even when several threads make that call
  // together.
  static Camera camera;
  return camera;
}

}  // namespace

void SetCameraEyeAndTarget(const glm::vec3& eye, const glm::vec3& target) {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  c.eye = eye;
  c.target = target;
}
glm::vec3 GetCameraPosition() {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  return c.eye;
}
glm::vec3 GetCameraTarget() {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  return c.target;
}
void SetCameraPerspective(float fov) {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  // Accepts only a field of view strictly between 0 and just under pi. NaN fails both comparisons
  // and is ignored.
  if (fov > 0.0f && fov < 3.1415f) c.fov = fov;
}
float GetCameraFov() {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  return c.fov;
}
void SetCameraClipDistances(float near_distance, float far_distance) {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  // A NaN near distance fails the first test, and an infinite far distance is rejected, so the
  // projection always gets finite, ordered planes.
  if (near_distance > 0.0f && far_distance > near_distance && std::isfinite(far_distance)) {
    c.near_distance = near_distance;
    c.far_distance = far_distance;
  }
}
float GetCameraNear() {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  return c.near_distance;
}
float GetCameraFar() {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  return c.far_distance;
}
void SetCameraScreenSize(int width, int height) {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  if (width > 0 && height > 0) {
    c.width = width;
    c.height = height;
  }
}
glm::mat4 GetCameraViewMatrix() {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  return c.View();
}
glm::mat4 GetCameraProjectionMatrix() {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  return c.Projection();
}

glm::vec3 ConvertWorldToScreen(const glm::vec3& point) {
  Camera& c = State();
  std::lock_guard lock(c.mutex);
  const glm::vec4 clip = c.Projection() * c.View() * glm::vec4(point, 1.0f);
  // The test is negated so that a NaN w also takes this branch and returns a depth outside (0, 1).
  if (!(std::fabs(clip.w) > 1e-12f)) return glm::vec3(0.0f, 0.0f, -1.0f);  // in the eye's plane
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  // Behind the eye the division flips the signs; the depth then lies outside (0, 1) anyway.
  const float depth = clip.w < 0.0f ? -1.0f : ndc.z;
  // Maps NDC x from -1 to 1 onto 0 to width, and flips y because screen y grows downward. For
  // example, NDC (0, 0) on 640 x 480 gives (320, 240).
  return glm::vec3((ndc.x * 0.5f + 0.5f) * c.width, (0.5f - ndc.y * 0.5f) * c.height, depth);
}

}  // namespace platform
