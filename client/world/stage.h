#pragma once
// The stage of one world screen: its model (drawn and collided at the stage's scale), its
// start points and its skydome, and the collision questions that the characters and the camera
// ask of it. Every distance that the characters and the camera give "times the scale" is
// multiplied by the stage's scale; the start points and min_height are used as stored.
//
// Held by shared reference: the world manager, the camera and every character keep it, and it
// lives until the last of them goes. Main thread only.
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "client/world/model_handle.h"

// The answer of a segment or wall query.
struct StageHit {
  bool hit = false;
  glm::vec3 position{0.0f};
};

class Stage {
 public:
  static constexpr float kDefaultScale = 20.0f;
  static constexpr float kDefaultMinHeight = -200.0f;
  static constexpr float kDefaultSkydomeScale = 80.0f;
  static constexpr char kDefaultSkydomeName[] = "skydome:入道雲のある風景";
  // Grid divisions of the stage's collision set-up (x, y, z).
  static constexpr int kCollisionDivX = 128, kCollisionDivY = 64, kCollisionDivZ = 128;

  // Loads the stage model of that name and its skydome (both synchronously; a name that
  // leads to no model gives a stage or skydome without a model, which draws nothing and which
  // nothing hits; an empty "stage.skydome" means no skydome), scales them and sets up the
  // stage's collision.
  explicit Stage(const std::wstring& name);
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  // The Y of the first stage surface on the line from start to end, 0.0 when it meets none.
  float GetFloorHeight(const glm::vec3& start, const glm::vec3& end) const;
  // The vertical segment from up × 0.5 × scale above position down to down × scale below it:
  // the hit nearest its upper end, or {false, (0, 0, 0)}.
  StageHit CheckSegment(const glm::vec3& position, float up, float down) const;
  // Walls for a body moving from old_position to new_position: a capsule of radius
  // radius_factor × scale, from low to high above the feet (offsets as given, not scaled), one
  // radius ahead of the old position. {false, old} when nothing stands in the way; otherwise {true, where the
  // body may go}: slid along the wall, pushed off it, or kept at old.
  StageHit PushOut(const glm::vec3& old_position, const glm::vec3& new_position, float radius_factor,
                   float low, float high) const;
  // The first hit of the line from start to end on the stage.
  StageHit CheckLine(const glm::vec3& start, const glm::vec3& end) const;

  const ModelHandle& GetModel() const { return model_; }
  const ModelHandle& GetSkydome() const { return skydome_; }
  float GetScale() const { return scale_; }
  float GetSkydomeScale() const { return skydome_scale_; }
  float GetMinHeight() const { return min_height_; }
  const std::vector<glm::vec3>& GetStartPoints() const { return start_points_; }

 private:
  ModelHandle model_;
  float scale_ = kDefaultScale;
  float min_height_ = kDefaultMinHeight;
  ModelHandle skydome_;
  float skydome_scale_ = kDefaultSkydomeScale;
  std::vector<glm::vec3> start_points_;
};

// True when the point lies within the absolute distance sqrt(500000) of the kit's camera and
// inside its view volume (screen depth strictly between 0 and 1).
bool IsOnScreen(const glm::vec3& point);
