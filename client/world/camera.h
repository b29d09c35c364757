#pragma once
// The third-person camera of the world: it orbits the own character, turns by mouse drag
// (either button; the left one also turns the figure to the camera's yaw) and joypad hat, zooms
// by wheel and joypad slider, keeps out of walls, and drives the per-frame update and drawing
// of every character. Main thread only.
#include <memory>

#include "client/input.h"

class Character;
class CharacterManager;
class FieldPlayer;
class Stage;

// One way of looking at the own character.
struct CameraView {
  float distance = 7.0f;       // stage units before scaling (eye distance = distance × scale)
  float height_factor = 0.8f;  // fraction of the character's height at which the camera looks
  float yaw = 0.0f;            // radians, horizontal angle of the eye around the character
  float pitch = 0.34906587f;   // radians, elevation of the eye (20 degrees)
  bool manual = false;         // the user steers; false: the camera follows the facing
  int anchor_x = 0;            // mouse position at which the current drag began
  int anchor_y = 0;
};

class Camera {
 public:
  static constexpr float kFieldOfView = 1.0471976f;  // 60 degrees
  static constexpr float kMinDistance = 2.0f;
  static constexpr float kMaxDistance = 20.0f;
  static constexpr float kZoomStep = 0.5f;

  Camera() = default;
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Keeps the stage, starts from the default view, and sets the kit's projection (60 degrees)
  // and clipping (near = scale, far = scale × 700).
  void Init(std::shared_ptr<Stage> stage);
  // Keeps the manager and focuses the FieldPlayer under its focus id (none when that is not
  // one).
  void SetCharacterManager(std::shared_ptr<CharacterManager> manager);
  // Once per frame: control, the input copy of the focus, every character's update (ascending
  // id). Without a focus only the characters update.
  void Update(InputState& input);
  // Once per frame: placement, the skydome, the stage, every character (ascending id).
  void Draw();
  // The default view again; the zoom distance stays.
  void ResetView();

  // The two halves of the frame, as Update and Draw run them.
  // Mouse drag, hat, wheel and slider; nothing while the window is inactive.
  void Control(const InputState& input);
  // Places the kit's camera behind the focus, out of the walls, smoothed.
  void Apply();

  static std::shared_ptr<FieldPlayer> ToFieldPlayer(const std::shared_ptr<Character>& character);

  const CameraView& GetDefaultView() const { return default_view_; }
  const CameraView& GetCurrentView() const { return current_view_; }
  const std::shared_ptr<FieldPlayer>& GetFocus() const { return focus_; }
  // Consecutive frames in which the line from the look-at point to the eye hit the stage; one
  // value for the process, kept across frames and world screens.
  static int GetObstructionCounter();

 private:
  std::shared_ptr<CharacterManager> character_manager_;
  std::shared_ptr<FieldPlayer> focus_;
  std::shared_ptr<Stage> stage_;
  CameraView default_view_;
  CameraView current_view_;
};
