#include "client/world/stage.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "client/world/model_info_values.h"
#include "client/world/model_loader.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/model/camera.h"
#include "platform/model/model_kit.h"

namespace {

using boost::property_tree::ptree;

constexpr float kPi = 3.14159265358979f;
// The squared distance from the camera within which a point counts as on screen.
constexpr float kOnScreenDistanceSquared = 500000.0f;

}  // namespace

Stage::Stage(const std::wstring& name) {
  model_ = ModelLoader::Instance().LoadByName(name, false, ModelRole::kStage);
  if (model_.GetHandle() == -1) {
    Logger::Error("the stage \"%s\" has no model to load", EscapeLogText(unicode::Utf16ToUtf8(name)));
  }
  const ptree& info = model_.GetInfo();
  scale_ = modelinfo::PositiveValue(info, "scale", kDefaultScale);
  min_height_ = modelinfo::FiniteValue(info, "min_height", kDefaultMinHeight);

  const int handle = model_.GetHandle();
  platform::SetModelScale(handle, glm::vec3(scale_));
  platform::BuildModelCollision(handle, kCollisionDivX, kCollisionDivY, kCollisionDivZ);

  if (const auto points = info.get_child_optional("stage.start_points")) {
    for (const auto& [key, point] : *points) {
      const std::string where = "of \"" + EscapeLogText(model_.GetName()) + "\", start point " +
                                std::to_string(start_points_.size());
      start_points_.emplace_back(modelinfo::FiniteValue(point, "x", 0.0f, where),
                                 modelinfo::FiniteValue(point, "y", 0.0f, where),
                                 modelinfo::FiniteValue(point, "z", 0.0f, where));
    }
  }
  if (start_points_.empty()) start_points_.emplace_back(0.0f);

  // An empty name is a stage without a skydome: it is not looked up, since the empty name
  // would resolve to the first model of all.
  const std::string skydome_name = info.get<std::string>("stage.skydome", kDefaultSkydomeName);
  if (skydome_name.empty()) {
    Logger::Info("the stage \"%s\" has no skydome", EscapeLogText(model_.GetName()));
  } else {
    skydome_ = ModelLoader::Instance().LoadByName(unicode::Utf8ToUtf16(skydome_name), false,
                                                  ModelRole::kSkydome);
    if (skydome_.GetHandle() == -1) {
      Logger::Error("the skydome \"%s\" has no model to load", EscapeLogText(skydome_name));
    }
  }
  skydome_scale_ = modelinfo::PositiveValue(skydome_.GetInfo(), "scale", kDefaultSkydomeScale);
  platform::SetModelScale(skydome_.GetHandle(), glm::vec3(skydome_scale_));
}

Stage::~Stage() {
  if (model_.GetHandle() != -1) platform::ReleaseModelCollision(model_.GetHandle());
  start_points_.clear();
  skydome_ = ModelHandle();
  model_ = ModelHandle();
}

StageHit Stage::CheckLine(const glm::vec3& start, const glm::vec3& end) const {
  const platform::LineHit hit = platform::QueryModelSegment(model_.GetHandle(), start, end);
  if (!hit.hit) return {};
  return {true, hit.position};
}

float Stage::GetFloorHeight(const glm::vec3& start, const glm::vec3& end) const {
  const StageHit hit = CheckLine(start, end);
  return hit.hit ? hit.position.y : 0.0f;
}

StageHit Stage::CheckSegment(const glm::vec3& position, float up, float down) const {
  const glm::vec3 top(position.x, position.y + up * 0.5f * scale_, position.z);
  const glm::vec3 bottom(position.x, position.y - down * scale_, position.z);
  return CheckLine(top, bottom);
}

StageHit Stage::PushOut(const glm::vec3& old_position, const glm::vec3& new_position,
                        float radius_factor, float low, float high) const {
  const glm::vec3 horizontal(new_position.x - old_position.x, 0.0f, new_position.z - old_position.z);
  const float length = glm::length(horizontal);
  if (!(length > 0.0f)) return {false, old_position};

  const int handle = model_.GetHandle();
  const float radius = radius_factor * scale_;
  const glm::vec3 ahead = old_position + horizontal * (radius / length);
  const auto first = platform::QueryModelCapsule(
      handle, glm::vec3(ahead.x, old_position.y + low, ahead.z),
      glm::vec3(ahead.x, old_position.y + high, ahead.z), radius);
  if (first.empty()) return {false, old_position};

  // Slide along the first wall: the part of the move that lies in its plane.
  const glm::vec3 move = new_position - old_position;
  const glm::vec3 normal = first.front().normal;
  const glm::vec3 slid = old_position + glm::cross(normal, glm::cross(move, normal));
  const auto second = platform::QueryModelCapsule(handle, glm::vec3(slid.x, slid.y + low, slid.z),
                                                  glm::vec3(slid.x, slid.y + high, slid.z), radius);
  if (second.empty()) return {true, slid};

  // Still touching: step off the first polygon that faces along the move.
  const float move_length = glm::length(move);
  for (const platform::CollisionPolygon& polygon : second) {
    const float lengths = glm::length(polygon.normal) * move_length;
    if (!(lengths > 0.0f)) continue;
    const float cosine = std::clamp(glm::dot(polygon.normal, move) / lengths, -1.0f, 1.0f);
    const float degrees = std::acos(cosine) * 180.0f / kPi;
    if (degrees < 90.0f) return {true, slid + polygon.normal * (0.1f * scale_)};
  }
  return {true, old_position};
}

bool IsOnScreen(const glm::vec3& point) {
  const glm::vec3 offset = point - platform::GetCameraPosition();
  if (!(glm::dot(offset, offset) < kOnScreenDistanceSquared)) return false;
  const float depth = platform::ConvertWorldToScreen(point).z;
  return depth > 0.0f && depth < 1.0f;
}
