#pragma once
// The client's per-frame input: the process-wide Input, refreshed once per frame by
// Input::Update from the graphics kit, and the InputState record that screens copy from it and
// hand down the chain of that frame's consumers (who may clear the left button to take a click).
#include <array>
#include <cstdint>

#include "platform/input_device.h"

// What Input::Update reads from the kit in one refresh; kept apart so the counting can be fed
// by hand.
struct InputSample {
  int mouse_x = 0;
  int mouse_y = 0;
  int mouse_buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  int wheel = 0;
  platform::KeyStateArray keys{};
  // Keys released and pressed again since the last refresh (a fresh press: count 1).
  platform::KeyStateArray keys_pressed_again{};
  int joypad_count = 0;
  platform::JoypadState joypad;
  uint32_t pad_word = 0;
};

class Input {
 public:
  // Refreshes every field from the kit (main thread, once per frame).
  static void Update();
  // Refreshes every field from one sample.
  static void Apply(const InputSample& sample);
  // Back to the start state (all zero).
  static void Reset();

  static inline int32_t mouse_x = 0;
  static inline int32_t mouse_y = 0;
  static inline uint8_t right_down = 0;
  static inline uint8_t left_down = 0;
  static inline uint8_t middle_down = 0;
  static inline uint8_t prev_right_down = 0;
  static inline uint8_t prev_left_down = 0;
  static inline uint8_t prev_middle_down = 0;
  static inline int32_t right_frames = 0;
  static inline int32_t left_frames = 0;
  static inline int32_t middle_frames = 0;
  static inline int32_t wheel = 0;
  static inline std::array<int32_t, 256> key_frames{};
  static inline std::array<int32_t, 32> pad_frames{};
  static inline double axis_x = 0, axis_y = 0, axis_z = 0;
  static inline double axis_rx = 0, axis_ry = 0, axis_rz = 0;
  static inline double slider0 = 0, slider1 = 0;
  static inline double pov_x = 0, pov_y = 0;
};

// The per-frame record. A default-made record is all zero; FromInput copies the fields of the
// same names from Input.
struct InputState {
  uint8_t right_down = 0;
  uint8_t left_down = 0;
  uint8_t middle_down = 0;
  int32_t right_frames = 0;
  int32_t left_frames = 0;
  int32_t middle_frames = 0;
  int32_t wheel = 0;
  std::array<int32_t, 256> key_frames{};
  std::array<int32_t, 32> pad_frames{};

  static InputState FromInput();
};
