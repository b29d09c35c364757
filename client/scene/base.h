#pragma once
// The screen interface. One screen is current at a time; the frame loop calls Update, Draw and
// NextScene once a pass, and on a change End on the old screen and Begin on the new one. The
// new screen is made by the old one's NextScene, so it takes its strong references to the
// managers while the old screen still holds them. Main thread only.
#include <memory>

namespace scene {

class Base {
 public:
  virtual ~Base() = default;
  // The screen has just become current.
  virtual void Begin() = 0;
  virtual void Update() = 0;
  virtual void Draw() = 0;
  // Before the screen is replaced, and once more when the frame loop ends.
  virtual void End() = 0;
  // The screen that should follow; empty means stay.
  virtual std::shared_ptr<Base> NextScene() { return nullptr; }
};

using BasePtr = std::shared_ptr<Base>;

// The background colour of the loading, title and connecting screens.
inline constexpr int kBackgroundRed = 157;
inline constexpr int kBackgroundGreen = 212;
inline constexpr int kBackgroundBlue = 187;

// Fills the whole screen with the background colour.
void FillBackground();

}  // namespace scene
