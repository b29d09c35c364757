#include "client/world/camera.h"

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "client/world/character_manager.h"
#include "client/world/field_player.h"
#include "client/world/stage.h"
#include "platform/input_device.h"
#include "platform/model/camera.h"
#include "platform/model/model_kit.h"
#include "platform/model_draw.h"
#include "platform/window.h"

namespace {

constexpr float kPi = 3.1415927f;
// Drag turning per pixel: on the ground, and in the air (yaw, pitch).
constexpr float kDragRate = 0.005f;
constexpr float kAirDragYawRate = 0.003f;
constexpr float kAirDragPitchRate = 0.0005f;
// Pitch limits of a drag, and where a pitch past them is put back.
constexpr float kPitchMin = -0.6981317f;     // -40 degrees
constexpr float kPitchMinKept = -0.6963864f;  // -39.9 degrees
constexpr float kPitchMax = 3.8397243f;      // 220 degrees
constexpr float kPitchMaxKept = 3.8222711f;   // 219 degrees
constexpr float kHatRate = 0.02f;
// The eye keeps this far from the look-at point, and this close to the character an obstructed
// eye stays where it is (absolute distances).
constexpr float kObstructionNear = 4.0f;
constexpr float kObstructionHold = 7.0f;
constexpr int kObstructionFrames = 15;
constexpr float kSmoothing = 0.3f;
constexpr float kFarFactor = 700.0f;

int obstruction_counter = 0;

}  // namespace

Camera::~Camera() {
  // The figure outlives the camera: it must not keep pointing at this camera's yaw.
  if (focus_ && focus_->GetTurnSource() == &current_view_.yaw) focus_->SetTurnSource(nullptr);
}

int Camera::GetObstructionCounter() { return obstruction_counter; }

void Camera::Init(std::shared_ptr<Stage> stage) {
  stage_ = std::move(stage);
  default_view_ = CameraView();
  current_view_ = default_view_;
  const float s = stage_ ? stage_->GetScale() : 1.0f;
  platform::SetCameraPerspective(kFieldOfView);
  platform::SetCameraClipDistances(s, s * kFarFactor);
}

std::shared_ptr<FieldPlayer> Camera::ToFieldPlayer(const std::shared_ptr<Character>& character) {
  return std::dynamic_pointer_cast<FieldPlayer>(character);
}

void Camera::SetCharacterManager(std::shared_ptr<CharacterManager> manager) {
  if (focus_ && focus_->GetTurnSource() == &current_view_.yaw) focus_->SetTurnSource(nullptr);
  character_manager_ = std::move(manager);
  focus_.reset();
  if (character_manager_ && character_manager_->GetFocusId() >= 0) {
    focus_ = ToFieldPlayer(
        character_manager_->Get(static_cast<std::uint32_t>(character_manager_->GetFocusId())));
  }
}

void Camera::ResetView() {
  // The wheel and the slider write the distance into both views, so the zoom stays.
  current_view_ = default_view_;
}

void Camera::Update(InputState& input) {
  if (focus_) {
    Control(input);
    focus_->SetInput(input);
  }
  if (!character_manager_) return;
  // A copy: each character is held for its call, whatever its update changes.
  std::vector<std::shared_ptr<Character>> characters;
  characters.reserve(character_manager_->GetCharacters().size());
  for (const auto& [id, character] : character_manager_->GetCharacters()) characters.push_back(character);
  for (const auto& character : characters) {
    if (character) character->Update();
  }
}

void Camera::Draw() {
  if (focus_) Apply();
  if (stage_) {
    if (stage_->GetSkydome().GetHandle() != -1) platform::DrawModel(stage_->GetSkydome().GetHandle());
    if (stage_->GetModel().GetHandle() != -1) platform::DrawModel(stage_->GetModel().GetHandle());
  }
  if (!character_manager_) return;
  std::vector<std::shared_ptr<Character>> characters;
  characters.reserve(character_manager_->GetCharacters().size());
  for (const auto& [id, character] : character_manager_->GetCharacters()) characters.push_back(character);
  for (const auto& character : characters) {
    if (character) character->Draw();
  }
}

void Camera::Control(const InputState& input) {
  if (!focus_ || !platform::IsWindowActive()) return;
  CameraView& v = current_view_;
  const bool right = input.right_down != 0, left = input.left_down != 0;
  const bool prev_right = Input::prev_right_down != 0, prev_left = Input::prev_left_down != 0;
  const int x = Input::mouse_x, y = Input::mouse_y;

  if ((right && !prev_right && !left) || (left && !prev_left && !right)) {
    v.manual = true;
    v.anchor_x = x;
    v.anchor_y = y;
    platform::SetMouseCursorVisible(false);
    if (left) focus_->SetTurnSource(&v.yaw);
  } else if ((right && prev_right) || (left && prev_left)) {
    platform::SetMousePosition(v.anchor_x, v.anchor_y);
    const float dx = static_cast<float>(x - v.anchor_x), dy = static_cast<float>(y - v.anchor_y);
    if (focus_->GetVerticalAcceleration() == 0.0f) {
      v.yaw += dx * kDragRate;
      v.pitch += dy * kDragRate;
    } else {
      v.yaw += dx * kAirDragYawRate;
      v.pitch += dy * kAirDragPitchRate;
    }
    if (v.pitch < kPitchMin) {
      v.pitch = kPitchMinKept;
    } else if (v.pitch > kPitchMax) {
      v.pitch = kPitchMaxKept;
    }
  } else {
    focus_->SetTurnSource(nullptr);
    if (!platform::IsMouseCursorVisible()) platform::SetMouseCursorVisible(true);
    if (v.manual && focus_->HasMoved()) v.manual = false;
  }

  if (!right && !left) {
    const double hx = Input::pov_x, hy = Input::pov_y;
    if (!v.manual && (hx != 0 || hy != 0)) v.manual = true;
    if (hx > 0) v.yaw -= kHatRate;
    if (hx < 0) v.yaw += kHatRate;
    if (hy > 0) v.pitch -= kHatRate;
    if (hy < 0) v.pitch += kHatRate;
  }

  if (input.wheel > 0 && v.distance > kMinDistance) v.distance -= kZoomStep;
  if (input.wheel < 0 && v.distance < kMaxDistance) v.distance += kZoomStep;
  const float z = static_cast<float>(Input::slider0);
  if (z > 0 && v.distance > kMinDistance) v.distance -= kZoomStep * z;
  if (z < 0 && v.distance < kMaxDistance) v.distance -= kZoomStep * z;
  default_view_.distance = v.distance;
}

void Camera::Apply() {
  if (!focus_ || !stage_) return;
  CameraView& v = current_view_;
  const float s = stage_->GetScale();
  const glm::vec3 p = focus_->GetPosition();
  const float h = focus_->GetHeight();

  if (!v.manual) v.yaw = focus_->GetAngle();
  const glm::vec3 target(p.x, p.y + s * (h * v.height_factor + 0.2f), p.z);
  const float lift = v.pitch < kPi ? v.pitch : v.pitch + 1.5707964f;
  const glm::vec3 direction(std::sin(v.yaw) * std::cos(v.pitch), std::sin(lift),
                            std::cos(v.yaw) * std::cos(v.pitch));
  glm::vec3 eye = target + direction * (v.distance * s);

  const StageHit hit = stage_->CheckLine(target, eye);
  const float q = v.height_factor < 0.5f ? 1.0f - v.height_factor : v.height_factor;
  const float min_distance = (q * h + 0.25f) * s;

  if (hit.hit && glm::length(eye - p) > kObstructionNear) {
    ++obstruction_counter;
    if (obstruction_counter > kObstructionFrames && glm::length(eye - p) < kObstructionHold) {
      eye.x = hit.position.x;
      eye.z = hit.position.z;
    } else {
      eye = hit.position - 0.2f * (hit.position - target);  // in front of the obstacle
    }
  } else {
    obstruction_counter = 0;
  }

  const glm::vec3 view = eye - target;
  const float view_length = glm::length(view);
  if (view_length <= min_distance) {
    const float length = view_length > 0.0f ? view_length : 0.000001f;
    eye = target + view * (min_distance / length);
  }

  const glm::vec3 current = platform::GetCameraPosition();
  platform::SetCameraEyeAndTarget(current + kSmoothing * (eye - current), target);
}
