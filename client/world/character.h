#pragma once
// One drawable, updatable figure of the world: another user's figure (PlayerCharacter) or the
// own one (FieldPlayer). The camera updates and draws every character once per frame. Main
// thread only.
class Character {
 public:
  virtual ~Character() = default;
  // Draws the character as its last update left it.
  virtual void Draw() = 0;
  // Advances the character by one frame.
  virtual void Update() = 0;
};
