#include "client/input.h"

#include <cmath>

namespace {

void Count(bool down, int32_t* frames) { *frames = down ? *frames + 1 : 0; }

}  // namespace

void Input::Update() {
  InputSample sample;
  platform::GetMousePosition(&sample.mouse_x, &sample.mouse_y);
  sample.joypad_count = platform::GetJoypadCount();
  if (sample.joypad_count > 0) platform::GetJoypadState(0, &sample.joypad);
  sample.mouse_buttons = platform::GetMouseButtons();
  sample.wheel = platform::TakeMouseWheel();
  platform::GetKeyboardState(&sample.keys);
  platform::GetKeysPressedAgain(&sample.keys_pressed_again);
  sample.pad_word = platform::GetJoypadButtons(0);
  Apply(sample);
}

void Input::Apply(const InputSample& s) {
  mouse_x = s.mouse_x;
  mouse_y = s.mouse_y;

  if (s.joypad_count <= 0) {
    axis_x = axis_y = axis_z = axis_rx = axis_ry = axis_rz = 0;
    slider0 = slider1 = 0;
    pov_x = pov_y = 0;
  } else {
    axis_x = s.joypad.x / 1000.0;
    axis_y = s.joypad.y / 1000.0;
    axis_z = s.joypad.z / 1000.0;
    axis_rx = s.joypad.rx / 1000.0;
    axis_ry = s.joypad.ry / 1000.0;
    axis_rz = s.joypad.rz / 1000.0;
    slider0 = (32767 - s.joypad.slider[0]) / 32767.0;
    slider1 = (32767 - s.joypad.slider[1]) / 32767.0;
    const int hat = s.joypad.pov[0];
    if (hat < 0) {
      pov_x = pov_y = 0;
    } else {
      // Hundredths of a degree clockwise from up, turned into a direction.
      const int degrees = hat / 100;
      const int a = (630 - degrees) % 360;
      pov_x = std::cos(a * M_PI / 180);
      pov_y = std::sin(a * M_PI / 180);
    }
  }

  prev_right_down = right_down;
  prev_left_down = left_down;
  prev_middle_down = middle_down;
  left_down = (s.mouse_buttons & platform::kMouseInputLeft) ? 1 : 0;
  right_down = (s.mouse_buttons & platform::kMouseInputRight) ? 1 : 0;
  middle_down = (s.mouse_buttons & platform::kMouseInputMiddle) ? 1 : 0;
  Count(right_down, &right_frames);
  Count(left_down, &left_frames);
  Count(middle_down, &middle_frames);

  wheel = s.wheel;

  // A key released and pressed again between two refreshes is pressed in this frame, not held
  // on: every press of a key gives one frame with count 1, however long the frames take.
  for (int k = 0; k < 256; ++k) {
    if (s.keys_pressed_again[k] != 0) {
      key_frames[k] = 1;
    } else {
      Count(s.keys[k] != 0, &key_frames[k]);
    }
  }
  for (int b = 0; b < 32; ++b) Count(((s.pad_word >> b) & 1u) != 0, &pad_frames[b]);
}

void Input::Reset() {
  mouse_x = mouse_y = 0;
  right_down = left_down = middle_down = 0;
  prev_right_down = prev_left_down = prev_middle_down = 0;
  right_frames = left_frames = middle_frames = 0;
  wheel = 0;
  key_frames.fill(0);
  pad_frames.fill(0);
  axis_x = axis_y = axis_z = axis_rx = axis_ry = axis_rz = 0;
  slider0 = slider1 = 0;
  pov_x = pov_y = 0;
}

InputState InputState::FromInput() {
  InputState state;
  state.right_down = Input::right_down;
  state.left_down = Input::left_down;
  state.middle_down = Input::middle_down;
  state.right_frames = Input::right_frames;
  state.left_frames = Input::left_frames;
  state.middle_frames = Input::middle_frames;
  state.wheel = Input::wheel;
  state.key_frames = Input::key_frames;
  state.pad_frames = Input::pad_frames;
  return state;
}
