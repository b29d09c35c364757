#pragma once
// The model viewer's scene: the generated stage with its skydome and any number of characters
// blending from their stand motion to their run motion, each with its drop shadow, seen by a
// camera that orbits a point as the world screen's camera does. Loaded from a resources folder
// laid out as the runnable tree's. Main thread with a kit window.
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace viewer {

struct CharacterPose {
  float run_rate = 0.0f;     // 0 stands, 1 runs; the rest of 1 goes to stand
  float time_frames = 0.0f;  // time of both motions (each wraps at its own length)
};

struct OrbitView {
  glm::vec3 target{0.0f};
  float yaw = 0.0f;          // the eye lies towards (sin yaw, ., cos yaw) from the target
  float pitch = 0.34906587f;
  float distance = 140.0f;
};

class ViewerScene {
 public:
  ViewerScene() = default;
  ~ViewerScene();
  ViewerScene(const ViewerScene&) = delete;
  ViewerScene& operator=(const ViewerScene&) = delete;

  // Loads stage, skydome and the character model and waits until their textures are ready;
  // false (with the reason) when one fails.
  bool Load(const std::string& resources_dir, std::string* error);

  // A character (a duplicate of the loaded one) standing on the stage below (x, z), facing the
  // angle. Its index, or -1.
  int AddCharacter(float x, float z, float angle);
  int character_count() const { return static_cast<int>(characters_.size()); }
  void SetPose(int index, const CharacterPose& pose);
  // Moves every character's motions on by the milliseconds, at its own phase.
  void Advance(float milliseconds);
  glm::vec3 CharacterPosition(int index) const;

  // Height of the stage floor below (x, z), 0 when there is none.
  float FloorHeight(float x, float z) const;
  void SetView(const OrbitView& view);

  // Sky, stage, characters and their shadows (the caller clears and presents).
  void Draw(bool with_characters = true) const;
  // The two halves of Draw: sky and stage; the characters with their shadows.
  void DrawBackground() const;
  void DrawCharacters() const;
  // The kit handle of character index (for measurements).
  int CharacterModel(int index) const;

  // Draws the shadow of a character of the given height and size at its feet.
  void DrawShadow(const glm::vec3& feet) const;

  static constexpr float kStageScale = 20.0f;
  static constexpr float kSkyScale = 80.0f;
  static constexpr float kCharacterHeight = 1.6f;
  static constexpr float kShadowSize = 0.35f;

 private:
  struct Character {
    int model = -1;
    int stand = -1;  // attachments
    int run = -1;
    CharacterPose pose;
    glm::vec3 position{0.0f};
  };
  void ApplyPose(Character& c) const;

  int stage_ = -1;
  int sky_ = -1;
  int prototype_ = -1;
  int stand_motion_ = -1;
  int run_motion_ = -1;
  int shadow_image_ = -1;
  std::vector<Character> characters_;
};

}  // namespace viewer
