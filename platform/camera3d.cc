/*
 * Keeps one process-wide camera under a mutex so any thread can set or read it, and snapshots it
 * with the current screen size for projection.
 */
#include "platform/camera3d.h"

#include <mutex>

#include "platform/window.h"

namespace platform {
namespace {

struct CameraState {
  std::mutex mutex;
  // Defaults: the eye sits 30 units along -Z and 10 up, looking at the origin, with a 60-degree
  // field of view and clipping from 10 to 10000.
  ViewVolume volume{glm::vec3(0.0f, 10.0f, -30.0f), glm::vec3(0.0f), 1.0471976f, 10.0f, 10000.0f};
};

CameraState& State() {
  static CameraState state;
  return state;
}

}  // namespace

// Eye and target change under one lock, so a reader never sees one without the other.
void SetCameraEyeAndTarget(const glm::vec3& eye, const glm::vec3& target) {
  CameraState& s = State();
  std::lock_guard lock(s.mutex);
  s.volume.eye = eye;
  s.volume.target = target;
}

glm::vec3 GetCameraEye() {
  CameraState& s = State();
  std::lock_guard lock(s.mutex);
  return s.volume.eye;
}

glm::vec3 GetCameraTarget() {
  CameraState& s = State();
  std::lock_guard lock(s.mutex);
  return s.volume.target;
}

void SetCameraFieldOfView(float radians) {
  CameraState& s = State();
  std::lock_guard lock(s.mutex);
  s.volume.field_of_view = radians;
}

void SetCameraClipDistances(float near_distance, float far_distance) {
  CameraState& s = State();
  std::lock_guard lock(s.mutex);
  s.volume.near_distance = near_distance;
  s.volume.far_distance = far_distance;
}

ViewVolume GetCameraView() {
  ViewVolume volume;
  {
    CameraState& s = State();
    std::lock_guard lock(s.mutex);
    volume = s.volume;
  }
  // The screen size is read after the lock is released, so the camera mutex is not held while
  // asking for it.
  GetScreenSize(&volume.screen_width, &volume.screen_height);
  return volume;
}

glm::vec3 WorldToScreen(const glm::vec3& point) { return ProjectToScreen(GetCameraView(), point); }

}  // namespace platform
