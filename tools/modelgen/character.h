#pragma once
// The generated characters: a PMD figure (head with hair, eyes and mouth, torso, skirt, arms,
// legs, shoes) on a skeleton with the bone names that PMD models use, in the proportions of such
// models (facing -z, arms hanging 40 degrees below the horizontal), kFigureHeight tall: the
// height of its info.json at the world's stage scale of 20, so that the world's camera and
// collision, which take a character as that tall, fit the figure.
#include <string>

#include <glm/vec3.hpp>

#include "platform/model/model_data.h"
#include "tools/modelgen/file_writers.h"

namespace modelgen {

// The angle below the horizontal at which the upper arms rest in the bind pose.
inline constexpr float kArmRestDegrees = 40.0f;
// The height written into the generated info.json files, and the stage scale at which the
// figure is that tall.
inline constexpr float kInfoHeight = 1.6f;
inline constexpr float kWorldScale = 20.0f;
// The figure's height in model units, from the floor to the top of the hair.
inline constexpr float kFigureHeight = kInfoHeight * kWorldScale;
// The height of the root bone "センター". The client's info.json generator takes a fifth of the
// highest root bone's height as a PMD model's height, so the root stays where that rule gives
// kInfoHeight (the rest of the skeleton grows with the figure).
inline constexpr float kCenterHeight = kInfoHeight * 5.0f;

struct CharacterStyle {
  std::string name;     // model name (UTF-8)
  std::string author;   // written into the comment after "モデリング："
  glm::vec3 skin{1.0f, 0.87f, 0.78f};
  glm::vec3 hair{0.35f, 0.22f, 0.15f};
  glm::vec3 iris{0.25f, 0.35f, 0.65f};
  glm::vec3 shirt{0.96f, 0.96f, 0.98f};
  glm::vec3 ribbon{0.85f, 0.15f, 0.2f};
  glm::vec3 skirt{0.15f, 0.2f, 0.4f};
  glm::vec3 socks{0.1f, 0.1f, 0.12f};
  glm::vec3 shoes{0.35f, 0.2f, 0.12f};
  bool twin_tails = false;
};

// The model (textures named, not held) and its eye texture "eye.tga".
platform::ModelData BuildCharacter(const CharacterStyle& style);
Image BuildEyeTexture(const glm::vec3& iris);

}  // namespace modelgen
