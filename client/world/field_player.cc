#include "client/world/field_player.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <random>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vector_relational.hpp>

#include "client/world/character_body.h"
#include "client/world/character_data.h"
#include "client/world/model_loader.h"
#include "client/world/stage.h"
#include "client/world/timer.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/model/camera.h"
#include "platform/model/model_kit.h"
#include "platform/model_draw.h"

namespace {

constexpr float kPi = 3.1415927f;
// How far (absolute) above a start point a random start looks for the floor, and how far
// below and above it the reset looks.
constexpr float kRandomStartReach = 20.0f;
constexpr float kResetReach = 100.0f;

bool IsFinite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

float Radians(float degrees) { return degrees * kPi / 180.0f; }

}  // namespace

FieldPlayer::FieldPlayer(CharacterData* data, std::shared_ptr<Stage> stage,
                         std::shared_ptr<Timer> timer)
    : height_(CharacterBody::kDefaultHeight),
      jump_time_(CharacterBody::JumpTime(CharacterBody::kDefaultHeight)),
      jump_speed_(CharacterBody::JumpSpeed()),
      timer_(std::move(timer)),
      stage_(std::move(stage)),
      input_(InputState::FromInput()),
      shadow_size_(CharacterBody::kDefaultShadowSize),
      data_(data) {}

FieldPlayer::~FieldPlayer() = default;

void FieldPlayer::LoadModel(const std::wstring& name) {
  if (model_.GetHandle() == -1) {
    LoadModelInfo(ModelLoader::Instance().LoadByName(name, false, ModelRole::kCharacter));
    return;
  }
  pending_model_ = ModelLoader::Instance().LoadByName(name, true, ModelRole::kCharacter);
}

void FieldPlayer::LoadModelInfo(const ModelHandle& model) {
  model_ = model;
  const int handle = model_.GetHandle();
  height_ = CharacterBody::ReadHeight(model_.GetInfo());
  jump_time_ = CharacterBody::JumpTime(height_);
  jump_speed_ = CharacterBody::JumpSpeed();
  stand_ = platform::FindMotion(handle, L"stand");
  walk_ = platform::FindMotion(handle, L"walk");
  run_ = platform::FindMotion(handle, L"run");
  blender_ = std::make_unique<MotionBlender>(handle);
  startup_counter_ = 2;
  shadow_size_ = CharacterBody::ReadShadowSize(data_->model.GetInfo());
  if (handle != -1) ModelLoader::ScaleEdges(handle);
}

void FieldPlayer::SwapPendingModel() {
  if (!pending_model_) return;
  // Still loading: the figure keeps its model until a later frame.
  if (pending_model_->IsAsync() && !ModelLoader::Instance().FinishLoad(*pending_model_)) return;
  if (pending_model_->GetHandle() == -1) {
    Logger::Error("the model \"%s\" did not load; the figure keeps \"%s\"",
                  EscapeLogText(pending_model_->GetName()), EscapeLogText(model_.GetName()));
    pending_model_.reset();
    return;
  }
  const ModelHandle next = std::move(*pending_model_);
  pending_model_.reset();
  LoadModelInfo(next);
}

void FieldPlayer::SetRandomPosition() {
  const auto& points = stage_->GetStartPoints();
  std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr)));
  const std::uint64_t r = generator();
  const std::size_t index =
      std::min<std::size_t>(static_cast<std::size_t>((r * points.size()) >> 32), points.size() - 1);
  glm::vec3 p = points[index];
  p.y = stage_->GetFloorHeight(glm::vec3(p.x, p.y + kRandomStartReach, p.z),
                               glm::vec3(p.x, p.y - kRandomStartReach, p.z));
  current_.position = p;
}

void FieldPlayer::ResetPosition() {
  const auto& points = stage_->GetStartPoints();
  std::size_t nearest = 0;
  if (IsFinite(current_.position)) {
    float best = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const glm::vec3 d = points[i] - current_.position;
      const float distance = glm::dot(d, d);
      if (i == 0 || distance < best) {
        best = distance;
        nearest = i;
      }
    }
  }
  glm::vec3 p = points[nearest];
  // From below upwards: the first surface met from 100 units under the point.
  p.y = stage_->GetFloorHeight(glm::vec3(p.x, p.y - kResetReach, p.z),
                               glm::vec3(p.x, p.y + kResetReach, p.z));
  current_.position = p;
  current_.acceleration.y = 0.0f;
  current_.velocity.y = 0.0f;
  // A state that went out of numbers starts over at rest.
  if (!IsFinite(current_.velocity)) current_.velocity = glm::vec3(0.0f);
  if (!std::isfinite(current_.angle)) current_.angle = 0.0f;
  if (!std::isfinite(current_.turn_rate)) current_.turn_rate = 0.0f;
}

void FieldPlayer::PlaceAt(const glm::vec3& position, float angle) {
  current_.position = position;
  current_.angle = angle;
  current_.velocity = glm::vec3(0.0f);
  current_.acceleration = glm::vec3(0.0f);
  current_.turn_rate = 0.0f;
}

void FieldPlayer::RequestMotion(const std::wstring& name) {
  requested_motion_ = platform::FindMotion(model_.GetHandle(), name);
  motion_requested_ = true;
}

void FieldPlayer::Update() {
  SwapPendingModel();

  // A figure below the stage's floor limit, or at no position at all, starts over.
  if (!IsFinite(previous_.position) || previous_.position.y < stage_->GetMinHeight()) ResetPosition();

  previous_ = current_;
  Move();

  if (blender_) {
    if (current_.motion != previous_.motion) {
      const auto walk_or_run = [this](int motion) {
        return motion != -1 && (motion == walk_ || motion == run_);
      };
      const bool keep_phase = walk_or_run(current_.motion) && walk_or_run(previous_.motion);
      blender_->Play(current_.motion, keep_phase, kBlendMs);
    } else if (motion_requested_) {
      blender_->Play(requested_motion_, true, kRequestBlendMs);
      motion_requested_ = false;
    }
    blender_->Update(timer_->GetStepMs());
  }

  if (IsFinite(current_.position)) {
    data_->x = current_.position.x;
    data_->y = current_.position.y;
    data_->z = current_.position.z;
  }
  if (std::isfinite(current_.angle)) data_->angle = current_.angle;
  data_->motion = current_.motion;
  data_->speed = current_.velocity.y;

  const glm::vec3 target = platform::GetCameraTarget();
  platform::SetModelPosition(stage_->GetSkydome().GetHandle(),
                             glm::vec3(target.x, kSkyHeight, target.z));
}

bool FieldPlayer::IsWalkableFloor(const glm::vec3& position) const {
  // The same segment as the ledge test, for the normal of the floor it meets.
  const float s = stage_->GetScale();
  const platform::LineHit hit = platform::QueryModelSegment(
      stage_->GetModel().GetHandle(),
      glm::vec3(position.x, position.y + 0.5f * height_ * s, position.z),
      glm::vec3(position.x, position.y - kFloorReach * s, position.z));
  // The collision is two-sided: a floor may face either way.
  return hit.hit && std::fabs(hit.normal.y) >= kWalkableNormalY;
}

glm::vec3 FieldPlayer::GetNextPosition(float dt) const {
  glm::vec3 p = previous_.position + previous_.velocity * dt;
  p.y = previous_.position.y + (jump_speed_ / 5.0f) * previous_.velocity.y * dt;
  return p;
}

glm::vec3 FieldPlayer::GetNextVelocity(float dt) const {
  glm::vec3 v = previous_.velocity + previous_.acceleration * dt;
  v.y = previous_.velocity.y +
        (jump_speed_ / 5.0f) * (1.0f / jump_time_) * previous_.acceleration.y * dt;
  return v;
}

void FieldPlayer::Move() {
  const float dt = static_cast<float>(timer_->GetStepMs()) / 1000.0f;
  const float s = stage_->GetScale();
  const float h = height_;
  MotionState& c = current_;
  const MotionState& p = previous_;
  const bool was_on_ground = p.acceleration.y == 0.0f;

  c.position = GetNextPosition(dt);
  c.velocity = GetNextVelocity(dt);
  c.acceleration = p.acceleration;
  c.angle = p.angle + p.turn_rate * dt;

  if (turn_source_ != nullptr) {
    if (p.turn_rate == 0.0f) {
      c.angle = *turn_source_;  // faces where the camera looks
    } else {
      *turn_source_ = c.angle;  // the camera turns with the figure
    }
  }

  // Walls: a capsule from 1 × s above the feet to 0.1 × s below the head.
  const StageHit wall = stage_->PushOut(p.position, c.position, 0.4f, 1.0f * s, (h - 0.1f) * s);
  if (wall.hit) {
    if (was_on_ground) {
      c.position = wall.position;
    } else {
      c.position.x = wall.position.x;
      c.position.z = wall.position.z;
    }
    c.velocity.x = 0.0f;
    c.velocity.z = 0.0f;
  }

  // Ledge: nothing to stand on within 50 × s below keeps the figure where it was.
  const StageHit floor = stage_->CheckSegment(c.position, h, kFloorReach);
  if (!floor.hit) {
    c.position.x = wall.position.x;
    c.position.z = wall.position.z;
    c.velocity.x = 0.0f;
    c.velocity.z = 0.0f;
  }

  // The floor within half the height above the feet, to land on.
  const StageHit landing = stage_->CheckSegment(c.position, h, 0.0f);

  const float d = glm::length(c.position - p.position);
  if (d != 0.0f) {
    if (was_on_ground) {
      const float reach = d * CharacterBody::kSin45;
      const StageHit slope = stage_->CheckLine(glm::vec3(c.position.x, c.position.y + reach, c.position.z),
                                               glm::vec3(c.position.x, c.position.y - reach, c.position.z));
      if (slope.hit &&
          std::fabs(slope.position.y - floor.position.y) <= 0.001f * std::fabs(floor.position.y)) {
        // Keep the distance travelled, along the ground.
        const glm::vec3 along = slope.position - p.position;
        const float along_length = glm::length(along);
        if (along_length > 0.0f) c.position = p.position + along * (d / along_length);
      } else if (!floor.hit) {
        c.position = p.position;
      } else if (c.position.y > floor.position.y) {
        c.acceleration.y = kGravity * s;  // walked off an edge
      } else if (c.position.y + kMaxStep * s <= floor.position.y) {
        c.position = p.position;  // a step too high
      } else {
        // A low step onto a walkable floor is climbed however short the frame; onto a floor
        // steeper than 45 degrees (a ramp) only while the rise stays below the frame's travel.
        const float g = glm::length(glm::vec2(p.position.x - c.position.x, p.position.z - c.position.z));
        if (g > 0.0f) {
          if (!IsWalkableFloor(c.position) && (floor.position.y - c.position.y) / g >= 1.0f) {
            c.position = p.position;  // steeper than 45 degrees
          } else {
            c.position.y = floor.position.y;  // steps up
          }
        }
      }
    } else if (p.acceleration.y > 0.0f) {
      std::cerr << "Player's Y-acceleration is a positive number. Is this an error?" << std::endl;
    } else if (p.position.y >= c.position.y) {
      if (landing.hit) {
        c.acceleration.y = 0.0f;
        c.velocity.y = 0.0f;
        c.position = landing.position;
      }
    } else {
      // Rising: the head's path against a ceiling.
      const glm::vec3 head(0.0f, h * s, 0.0f);
      const StageHit ceiling = stage_->CheckLine(p.position + head, c.position + head);
      if (ceiling.hit) {
        c.position = ceiling.position - head;
        c.velocity.y = -p.velocity.y;
      }
    }
  }

  moved_ = false;
  if (c.acceleration.y == 0.0f) c.velocity = glm::vec3(0.0f);
  ProcessInput();
}

void FieldPlayer::ProcessInput() {
  MotionState& c = current_;
  const MotionState& p = previous_;
  const float s = stage_->GetScale();
  const float a = p.angle;
  const bool running = p.motion == run_;
  const float speed = running ? kRunSpeed : 0.0f;
  float turn_rate = Radians(running ? kRunTurnDegrees : kTurnDegrees);

  int forward = 0;
  if (startup_counter_ > 0) {
    --startup_counter_;
    forward = startup_counter_ == 1 ? 1 : 0;
  } else {
    forward = (input_.key_frames[kKeyForward] > 0 ? 1 : 0) - (input_.key_frames[kKeyBack] > 0 ? 1 : 0);
  }
  if (Input::axis_y > 0) forward -= 1;
  if (Input::axis_y < 0) forward += 1;

  const bool on_ground = c.acceleration.y == 0.0f;
  if (on_ground) stored_mouse_y_ = Input::mouse_y;
  int glide = 0;
  if (!on_ground && input_.left_down && Input::prev_left_down) {
    if (stored_mouse_y_ < Input::mouse_y) glide = -1;
    if (stored_mouse_y_ > Input::mouse_y) glide = 1;
  }

  if (on_ground) {
    if (forward != 0) {
      moved_ = true;
      c.velocity = -static_cast<float>(forward) * speed * s * glm::vec3(std::sin(a), 0.0f, std::cos(a));
      c.motion = run_;
    } else {
      c.motion = stand_;
    }
  } else {
    moved_ = true;
    c.velocity.x += -static_cast<float>(forward) * kAirSteer * s * std::sin(a);
    c.velocity.z += -static_cast<float>(forward) * kAirSteer * s * std::cos(a);
    const float horizontal = glm::length(glm::vec2(c.velocity.x, c.velocity.z));
    const float cap = std::max(speed, 1.0f) * s;
    if (horizontal > cap) {
      c.velocity.x *= cap / horizontal;
      c.velocity.z *= cap / horizontal;
    }
    c.acceleration.y = std::clamp(c.acceleration.y + static_cast<float>(glide) * kGlideStep * s,
                                  kGlideMin * s, kGlideMax * s);
  }

  int turn = (input_.key_frames[kKeyRight] > 0 ? 1 : 0) - (input_.key_frames[kKeyLeft] > 0 ? 1 : 0);
  if (Input::axis_x > 0) turn += 1;
  if (Input::axis_x < 0) turn -= 1;
  if (Input::axis_x != 0) turn_rate = static_cast<float>(std::fabs(Input::axis_x)) * Radians(kTurnDegrees);
  if (turn != 0) {
    moved_ = true;
    c.turn_rate = static_cast<float>(turn) * turn_rate;
  } else {
    c.turn_rate = 0.0f;
  }

  if (c.acceleration.y == 0.0f &&
      (input_.key_frames[kKeyJump] > 0 || input_.pad_frames[kPadJump] > 0)) {
    moved_ = true;
    c.acceleration.y = kGravity * s;
    c.velocity.y += jump_speed_ * s;
  }
}

void FieldPlayer::Draw() {
  const int handle = model_.GetHandle();
  if (handle == -1) return;
  platform::SetModelPosition(handle, current_.position);
  platform::SetModelRotation(handle, glm::vec3(0.0f, current_.angle, 0.0f));
  platform::DrawModel(handle);
  DrawShadow();
}

void FieldPlayer::DrawShadow() {
  DrawCharacterShadow(*stage_, current_.position, height_, shadow_size_, shadow_texture_.GetHandle());
}
