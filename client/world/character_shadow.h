#pragma once
// The drop shadow that every character draws under itself: the shadow texture, the size of the
// shadow circle, pressed onto every stage polygon near the feet and fading with the height
// difference to at most half opacity. Main thread only.
#include <glm/vec3.hpp>
#include <memory>

class Stage;

// The kit image of ./resources/textures/shadow.tga. Every character holds one; they share one
// decoded image, made when the first of them is made and released with the last.
class ShadowTexture {
 public:
  static constexpr char kPath[] = "./resources/textures/shadow.tga";

  ShadowTexture();
  ShadowTexture(const ShadowTexture&) = delete;
  ShadowTexture& operator=(const ShadowTexture&) = delete;

  int GetHandle() const;

 private:
  struct Image;
  std::shared_ptr<const Image> image_;
};

// The opacity byte (0 ... 128) of a shadow vertex at height vertex_y under feet at feet_y, for
// a character of scaled height full_height (above 0).
int ShadowAlpha(float vertex_y, float feet_y, float full_height);

// Draws the shadow of a character of that height and shadow size (both in stage units before
// the stage's scale) whose feet are at centre.
void DrawCharacterShadow(const Stage& stage, const glm::vec3& centre, float height, float shadow_size,
                         int texture);
