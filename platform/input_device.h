#pragma once
// Mouse, keyboard and joypad state of the kit, as of the last ProcessMessages. Main thread.
// A key or button pressed and released between two pumps still reads as down once, so short
// taps are never lost.
#include <array>
#include <cstdint>

#include "platform/key_codes.h"

namespace platform {

// Mouse position in client-area pixels of the screen (graph-mode coordinates).
void GetMousePosition(int* x, int* y);
// Bits of the mouse buttons held: 1 left, 2 right, 4 middle.
inline constexpr int kMouseInputLeft = 1;
inline constexpr int kMouseInputRight = 2;
inline constexpr int kMouseInputMiddle = 4;
int GetMouseButtons();
// Wheel notches turned since the last call (away from the user positive); reading resets it.
int TakeMouseWheel();
// The mouse cursor over the window: shown (the start state) or hidden. Without a window only
// the flag is kept, and it takes effect when a window opens.
void SetMouseCursorVisible(bool visible);
bool IsMouseCursorVisible();
// Moves the mouse cursor to a point in client-area pixels of the screen (graph-mode
// coordinates); GetMousePosition reports that point at once. Without a window only the reported
// position moves.
void SetMousePosition(int x, int y);

// Down state of every kit key code (see key_codes.h): 1 held, 0 not.
using KeyStateArray = std::array<uint8_t, kKeyCodeCount>;
void GetKeyboardState(KeyStateArray* keys);
bool IsKeyDown(int key_code);
// The keys that went up and then down again since the last message pump began: pressed anew
// although a state read once a refresh sees them down at both refreshes (a release and the
// next press fell between two refreshes, as happens when a frame takes long). 1 such, 0 not.
void GetKeysPressedAgain(KeyStateArray* keys);

// Joypads (SDL game controllers, or plain joysticks).
int GetJoypadCount();
// The input word of joypad 1 (index 0): bit 0 down, 1 left, 2 right, 3 up (from the direction
// pad or the left stick past a third of its travel), bits 4 and above the buttons in order
// (a game controller's A, B, X, Y, back, guide, start, left stick, right stick, left shoulder,
// right shoulder, then the rest; a plain joystick's buttons 0, 1, ...). 0 without a joypad.
inline constexpr int kPadInputDown = 1 << 0;
inline constexpr int kPadInputLeft = 1 << 1;
inline constexpr int kPadInputRight = 1 << 2;
inline constexpr int kPadInputUp = 1 << 3;
uint32_t GetJoypadButtons(int pad_index);

// The full state of one joypad in the DirectInput form.
struct JoypadState {
  int x = 0, y = 0, z = 0;     // -1000 ... 1000 (left stick x, y; z = left trigger - right)
  int rx = 0, ry = 0, rz = 0;  // -1000 ... 1000 (right stick x, y; rz unused on controllers)
  std::array<int, 2> slider{32767, 32767};  // 0 ... 65534, 32767 at rest
  // Direction hats in hundredths of a degree clockwise from up; -1 when centred.
  std::array<int, 4> pov{-1, -1, -1, -1};
  std::array<uint8_t, 32> buttons{};  // 128 while held, else 0
};
// false (and a neutral state) when there is no such joypad.
bool GetJoypadState(int pad_index, JoypadState* state);

}  // namespace platform
