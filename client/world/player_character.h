#pragma once
// Another logged-in user's figure: it follows the position that the network reports for the
// user (CharacterData's target) by walking and running towards it, snaps to it when it is far
// away, falls onto the stage below it, picks its stand, walk or run motion from its speed, and
// draws its model with a drop shadow.
//
// Made by the player manager from the user's CharacterData (which must outlive it), the stage
// and the frame timer; held in the CharacterManager under the user's id. The model belongs to
// the CharacterData and is not released here. Main thread only.
#include <memory>

#include <glm/vec3.hpp>

#include "client/world/character.h"

struct CharacterData;
class Stage;
class Timer;

class PlayerCharacter : public Character {
 public:
  // Beyond this distance (absolute) from its target the figure is placed there at once.
  static constexpr float kSnapDistance = 200.0f;
  // Within this distance (absolute) it stands still.
  static constexpr float kArriveDistance = 2.0f;
  // Its speed towards the target: 3 × the distance, at most this (units per second).
  static constexpr float kMaxSpeed = 80.0f;
  // Above this distance per frame it runs, else it walks.
  static constexpr float kWalkStepLimit = 0.205f;
  // The cross-fade of a motion change, milliseconds.
  static constexpr int kBlendMs = 200;

  PlayerCharacter(CharacterData* data, std::shared_ptr<Stage> stage, std::shared_ptr<Timer> timer);
  ~PlayerCharacter() override;
  PlayerCharacter(const PlayerCharacter&) = delete;
  PlayerCharacter& operator=(const PlayerCharacter&) = delete;

  // Draws the model where the last update placed it, then its shadow.
  void Draw() override;
  // Follows the network position (Move).
  void Update() override;

  // What the last update left (for the mini map and tests).
  glm::vec3 GetPosition() const;  // the model position at the start of the last update
  float GetSpeed() const;         // units per second
  bool IsAirborne() const;
  int GetCurrentMotion() const;
  float GetHeight() const;
  float GetShadowSize() const;
  int GetShadowTexture() const;

 private:
  struct Impl;
  void Move();
  void DrawShadow();

  std::unique_ptr<Impl> impl_;
};
