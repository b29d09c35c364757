#include "client/world/player_character.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "client/world/character_body.h"
#include "client/world/character_data.h"
#include "client/world/character_shadow.h"
#include "client/world/motion_blender.h"
#include "client/world/stage.h"
#include "client/world/timer.h"
#include "platform/model/model_kit.h"
#include "platform/model_draw.h"

struct PlayerCharacter::Impl {
  CharacterData* data;
  int model;
  glm::vec3 position{0.0f};
  glm::vec3 rotation{0.0f};
  float vertical_speed = 0.0f;
  bool airborne = false;
  float jump_time;
  float height;
  float jump_speed;
  int desired_motion = -1;
  int current_motion = -1;
  float speed = 0.0f;
  MotionBlender blender;
  std::shared_ptr<Timer> timer;
  std::shared_ptr<Stage> stage;
  ShadowTexture shadow_texture;
  float shadow_size;
  int stand, walk, run;

  Impl(CharacterData* d, std::shared_ptr<Stage> s, std::shared_ptr<Timer> t)
      : data(d),
        model(d->model.GetHandle()),
        height(CharacterBody::ReadHeight(d->model.GetInfo())),
        jump_speed(CharacterBody::JumpSpeed()),
        blender(model),
        timer(std::move(t)),
        stage(std::move(s)),
        shadow_size(CharacterBody::ReadShadowSize(d->model.GetInfo())),
        stand(platform::FindMotion(model, L"stand")),
        walk(platform::FindMotion(model, L"walk")),
        run(platform::FindMotion(model, L"run")) {
    jump_time = CharacterBody::JumpTime(height);
    if (model != -1) position = platform::GetModelPosition(model);
  }
};

PlayerCharacter::PlayerCharacter(CharacterData* data, std::shared_ptr<Stage> stage,
                                 std::shared_ptr<Timer> timer)
    : impl_(std::make_unique<Impl>(data, std::move(stage), std::move(timer))) {}

PlayerCharacter::~PlayerCharacter() = default;

void PlayerCharacter::Update() { Move(); }

void PlayerCharacter::Move() {
  Impl& m = *impl_;
  const int elapsed = m.timer->GetStepMs();
  const float dt = static_cast<float>(elapsed) / 1000.0f;
  const float s = m.stage->GetScale();
  const float jump = m.jump_speed / 5.0f;

  const glm::vec3 target(m.data->target_x, m.data->target_y, m.data->target_z);
  // The kit's placement of the model; a figure without a model keeps its own.
  if (m.model != -1) m.position = platform::GetModelPosition(m.model);
  const glm::vec3 d = target - m.position;
  const float distance = glm::length(d);

  if (!(distance < kSnapDistance)) {
    // Far away (or a position that is no number): placed at the target at once, with its
    // facing and motion as they were.
    m.data->x = target.x;
    m.data->y = target.y;
    m.data->z = target.z;
    m.data->angle = m.rotation.y;
    platform::SetModelPosition(m.model, target);
    if (m.model == -1) m.position = target;
    m.blender.Update(elapsed);
    return;
  }

  m.speed = std::min(3.0f * distance, kMaxSpeed);
  if (distance <= kArriveDistance) {
    m.desired_motion = m.stand;
  } else {
    const glm::vec3 step = d * (m.speed * dt / distance);
    const float step_length = glm::length(step);
    m.rotation = glm::vec3(0.0f, std::atan2(-d.x, -d.z), 0.0f);
    glm::vec3 c = m.position + step;

    StageHit floor;
    if (m.airborne) {
      m.vertical_speed += jump * (1.0f / m.jump_time) * (-6.5f * s) * dt;
      c.y = m.position.y + jump * m.vertical_speed * dt;
      if (c.y <= m.position.y) floor = m.stage->CheckSegment(c, m.height, 0.0f);
    } else {
      floor = m.stage->CheckSegment(c, m.height, 8.0f);
    }

    if (!m.airborne) {
      const float reach = step_length * CharacterBody::kSin45;
      const StageHit slope = m.stage->CheckLine(glm::vec3(c.x, c.y + reach, c.z),
                                                glm::vec3(c.x, c.y - reach, c.z));
      if (slope.hit && std::fabs(slope.position.y - floor.position.y) <= 0.001f * std::fabs(floor.position.y)) {
        const glm::vec3 v = slope.position - m.position;
        const float v_length = glm::length(v);
        if (v_length > 0.0f) c = m.position + v * (step_length / v_length);
      }
      if (floor.hit && c.y > floor.position.y) m.airborne = true;
    } else if (c.y <= m.position.y) {
      if (floor.hit) {
        c = floor.position;
        m.vertical_speed = 0.0f;
      }
    } else {
      // Rising (only on a stage of negative scale): the head meets the ceiling.
      const glm::vec3 head(0.0f, m.height * s, 0.0f);
      const StageHit ceiling = m.stage->CheckLine(m.position + head, c + head);
      if (ceiling.hit) {
        c = ceiling.position - head;
        m.vertical_speed = -m.vertical_speed;
      }
    }

    m.data->x = c.x;
    m.data->y = c.y;
    m.data->z = c.z;
    m.data->angle = m.rotation.y;
    platform::SetModelPosition(m.model, c);
    platform::SetModelRotation(m.model, m.rotation);
    if (m.model == -1) m.position = c;
    m.desired_motion = m.speed * dt <= kWalkStepLimit ? m.walk : m.run;
  }

  if (m.desired_motion != m.current_motion && m.desired_motion != -1) {
    m.blender.Play(m.desired_motion, false, kBlendMs);
    m.current_motion = m.desired_motion;
  }
  m.blender.Update(elapsed);
}

void PlayerCharacter::Draw() {
  if (impl_->model == -1) return;
  platform::DrawModel(impl_->model);
  DrawShadow();
}

void PlayerCharacter::DrawShadow() {
  DrawCharacterShadow(*impl_->stage, impl_->position, impl_->height, impl_->shadow_size,
                      impl_->shadow_texture.GetHandle());
}

glm::vec3 PlayerCharacter::GetPosition() const { return impl_->position; }
float PlayerCharacter::GetSpeed() const { return impl_->speed; }
bool PlayerCharacter::IsAirborne() const { return impl_->airborne; }
int PlayerCharacter::GetCurrentMotion() const { return impl_->current_motion; }
float PlayerCharacter::GetHeight() const { return impl_->height; }
float PlayerCharacter::GetShadowSize() const { return impl_->shadow_size; }
int PlayerCharacter::GetShadowTexture() const { return impl_->shadow_texture.GetHandle(); }
