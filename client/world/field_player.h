#pragma once
// The user's own figure, the character under id 0 on which the camera centres. Each frame it
// turns the keys, mouse and joypad into running, turning, jumping and steering in the air,
// moves through the stage in one physics step (gravity, walls, ledges, steps, slopes, landing
// and ceilings against the stage's collision), chooses its stand or run motion and blends to
// it, and publishes its position, facing and motion to its CharacterData. It binds its model
// synchronously the first time and in the background on later changes, swapping the new model
// in once it is loaded; a background load that fails keeps the old model.
//
// Units: stage model units; every distance given "× s" is multiplied by the stage's scale s.
// Made by the player manager from the own CharacterData (which must outlive it), the stage and
// the frame timer. Main thread only: scripts reach LoadModel, ResetPosition and RequestMotion
// through the main thread.
#include <memory>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "client/input.h"
#include "client/world/character.h"
#include "client/world/character_shadow.h"
#include "client/world/model_handle.h"
#include "client/world/motion_blender.h"

struct CharacterData;
class Stage;
class Timer;

// The movement state of the own figure in one step.
struct MotionState {
  glm::vec3 position{0.0f};      // the feet
  glm::vec3 velocity{0.0f};      // units per second
  // x and z stay 0; y is 0 while the figure stands on the ground, negative in the air.
  glm::vec3 acceleration{0.0f};
  float angle = 0.0f;            // facing about the vertical axis; the front is (-sin, 0, -cos)
  float turn_rate = 0.0f;        // radians per second
  int motion = 0;                // the kit animation index the state asks for
};

class FieldPlayer : public Character {
 public:
  // Key codes and the joypad button read by the figure.
  static constexpr int kKeyForward = 0x11;  // W
  static constexpr int kKeyBack = 0x1F;     // S
  static constexpr int kKeyRight = 0x20;    // D
  static constexpr int kKeyLeft = 0x1E;     // A
  static constexpr int kKeyJump = 0x39;     // Space
  static constexpr int kPadJump = 4;        // the joypad button with bit value 0x10
  // Running speed, × s per second.
  static constexpr float kRunSpeed = 8.0f;
  // Turning, degrees per second, while running and otherwise.
  static constexpr float kRunTurnDegrees = 180.0f;
  static constexpr float kTurnDegrees = 90.0f;
  // Gravity of a jump or a fall, × s; the glide keeps it within the bounds below.
  static constexpr float kGravity = -9.8f;
  static constexpr float kGlideStep = 0.2f;
  static constexpr float kGlideMin = -11.0f;
  static constexpr float kGlideMax = -6.5f;
  // Steering in the air, × s per step.
  static constexpr float kAirSteer = 5.0f;
  // A rise of this much or more (× s) blocks the step.
  static constexpr float kMaxStep = 0.6f;
  // How far below the feet (× s) a floor must lie for the figure to go on.
  static constexpr float kFloorReach = 50.0f;
  // A floor whose normal's vertical part is at least this (no steeper than 45 degrees) is
  // walked on and stepped up to.
  static constexpr float kWalkableNormalY = 0.7071f;
  // The sky model floats this high (absolute) above the camera's target.
  static constexpr float kSkyHeight = 800.0f;
  // Cross-fades, milliseconds: automatic motion changes and requested motions.
  static constexpr int kBlendMs = 200;
  static constexpr int kRequestBlendMs = 400;

  FieldPlayer(CharacterData* data, std::shared_ptr<Stage> stage, std::shared_ptr<Timer> timer);
  ~FieldPlayer() override;
  FieldPlayer(const FieldPlayer&) = delete;
  FieldPlayer& operator=(const FieldPlayer&) = delete;

  // Binds a model by name: at once the first time, in the background later (the bound model
  // stays in use until the new one has loaded).
  void LoadModel(const std::wstring& name);
  // Binds a loaded model: height, motions, a new blender, shadow size, outlines.
  void LoadModelInfo(const ModelHandle& model);
  // Puts the figure at a random start point, on the first floor from 20 units above it down.
  void SetRandomPosition();
  // Puts the figure at the start point nearest to it (point 0 when its position is no number),
  // on the first surface met from 100 units below that point upwards, on the ground.
  void ResetPosition();
  // Puts the figure standing at a point with a facing, at rest (no fall, no speed, no turn).
  void PlaceAt(const glm::vec3& position, float angle);
  // Asks for a motion of the bound model by name (-1 when it has none); it is played once no
  // automatic motion change happens in a step.
  void RequestMotion(const std::wstring& name);

  // The frame's step.
  void Update() override;
  // The model at the figure's position and facing, and its shadow.
  void Draw() override;

  // What the camera and the world read.
  const MotionState& GetCurrent() const { return current_; }
  const MotionState& GetPrevious() const { return previous_; }
  const glm::vec3& GetPosition() const { return current_.position; }
  float GetAngle() const { return current_.angle; }
  float GetHeight() const { return height_; }
  float GetShadowSize() const { return shadow_size_; }
  float GetJumpTime() const { return jump_time_; }
  float GetJumpSpeed() const { return jump_speed_; }
  float GetVerticalAcceleration() const { return current_.acceleration.y; }
  bool HasMoved() const { return moved_; }
  const ModelHandle& GetModel() const { return model_; }
  bool HasPendingModel() const { return pending_model_.has_value(); }
  const MotionBlender* GetBlender() const { return blender_.get(); }
  int GetShadowTexture() const { return shadow_texture_.GetHandle(); }
  int GetStandMotion() const { return stand_; }
  int GetWalkMotion() const { return walk_; }
  int GetRunMotion() const { return run_; }
  // The frame's input, copied in by the camera before each update.
  const InputState& GetInput() const { return input_; }
  void SetInput(const InputState& input) { input_ = input; }
  // The camera's yaw while a left-button drag lasts: the figure turns to it when it does not
  // turn by itself, and turns it when it does. Null: none.
  void SetTurnSource(float* yaw) { turn_source_ = yaw; }
  float* GetTurnSource() const { return turn_source_; }

 private:
  void Move();
  void ProcessInput();
  // True when the floor under the position (as the ledge test finds it) is no steeper than
  // 45 degrees.
  bool IsWalkableFloor(const glm::vec3& position) const;
  glm::vec3 GetNextPosition(float dt) const;
  glm::vec3 GetNextVelocity(float dt) const;
  void DrawShadow();
  void SwapPendingModel();

  MotionState current_;
  MotionState previous_;
  float height_;
  float jump_time_;
  float jump_speed_;
  int stored_mouse_y_ = 0;
  std::unique_ptr<MotionBlender> blender_;
  bool motion_requested_ = false;
  int requested_motion_ = -1;
  std::shared_ptr<Timer> timer_;
  std::shared_ptr<Stage> stage_;
  ModelHandle model_;
  std::optional<ModelHandle> pending_model_;
  bool moved_ = false;
  InputState input_;
  ShadowTexture shadow_texture_;
  float shadow_size_;
  int stand_ = -1;
  int walk_ = -1;
  int run_ = -1;
  int startup_counter_ = 0;
  CharacterData* data_;
  float* turn_source_ = nullptr;
};
