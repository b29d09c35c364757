#include "platform/input_device.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/logger.h"
#include "platform/window_state.h"

namespace platform {
namespace {

// Buttons of a game controller in the order of the input word's bits 4, 5, ... and of the
// DirectInput button array.
constexpr SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,          SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,  SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,      SDL_CONTROLLER_BUTTON_MISC1,
    SDL_CONTROLLER_BUTTON_PADDLE1,    SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_PADDLE3,    SDL_CONTROLLER_BUTTON_PADDLE4,
    SDL_CONTROLLER_BUTTON_TOUCHPAD,
};

struct Pad {
  SDL_JoystickID id = -1;
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;
};

struct DeviceState {
  int mouse_x = 0;
  int mouse_y = 0;
  int buttons_down = 0;
  int buttons_latched = 0;
  int wheel = 0;
  KeyStateArray keys_down{};
  KeyStateArray keys_latched{};
  // Since the pump began: released; pressed after a release.
  KeyStateArray keys_released{};
  KeyStateArray keys_pressed_again{};
  bool pads_ready = false;
  std::vector<Pad> pads;
  bool cursor_visible = true;
};

DeviceState& State() {
  static DeviceState state;
  return state;
}

int ButtonBit(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return kMouseInputLeft;
    case SDL_BUTTON_RIGHT: return kMouseInputRight;
    case SDL_BUTTON_MIDDLE: return kMouseInputMiddle;
    default: return 0;
  }
}

int ScaleAxis(Sint16 value) {
  return std::clamp(static_cast<int>(value) * 1000 / 32767, -1000, 1000);
}

int HatToPov(Uint8 hat) {
  switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return -1;
  }
}

void OpenPad(int device_index) {
  DeviceState& s = State();
  Pad pad;
  if (SDL_IsGameController(device_index)) {
    pad.controller = SDL_GameControllerOpen(device_index);
    if (pad.controller) pad.joystick = SDL_GameControllerGetJoystick(pad.controller);
  } else {
    pad.joystick = SDL_JoystickOpen(device_index);
  }
  if (pad.joystick == nullptr) return;
  pad.id = SDL_JoystickInstanceID(pad.joystick);
  for (const Pad& p : s.pads) {
    if (p.id == pad.id) {  // already open (added twice: as a joystick and as a controller)
      if (pad.controller) SDL_GameControllerClose(pad.controller);
      else SDL_JoystickClose(pad.joystick);
      return;
    }
  }
  s.pads.push_back(pad);
}

void ClosePad(SDL_JoystickID id) {
  DeviceState& s = State();
  for (auto it = s.pads.begin(); it != s.pads.end(); ++it) {
    if (it->id != id) continue;
    if (it->controller) SDL_GameControllerClose(it->controller);
    else SDL_JoystickClose(it->joystick);
    s.pads.erase(it);
    return;
  }
}

// Window pixels of a point in graph-mode pixels: the inverse of WindowToScreen.
void ScreenToWindow(int sx, int sy, int* wx, int* wy) {
  const WindowState& w = GetWindowState();
  int ww = w.mode.width, wh = w.mode.height;
  if (w.window != nullptr) SDL_GetWindowSize(w.window, &ww, &wh);
  if (ww <= 0 || wh <= 0 || w.mode.width <= 0 || w.mode.height <= 0 ||
      (ww == w.mode.width && wh == w.mode.height)) {
    *wx = sx;
    *wy = sy;
    return;
  }
  const double scale = std::min(static_cast<double>(ww) / w.mode.width,
                                static_cast<double>(wh) / w.mode.height);
  const double ox = (ww - w.mode.width * scale) / 2, oy = (wh - w.mode.height * scale) / 2;
  *wx = static_cast<int>(std::lround(sx * scale + ox));
  *wy = static_cast<int>(std::lround(sy * scale + oy));
}

}  // namespace

void InputDeviceOpen() {
  DeviceState& s = State();
  const bool cursor_visible = s.cursor_visible;
  s = DeviceState();
  s.cursor_visible = cursor_visible;
  SDL_ShowCursor(cursor_visible ? SDL_ENABLE : SDL_DISABLE);
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK) == 0) {
    s.pads_ready = true;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenPad(i);
  } else {
    Logger::Info("No joypad support: %s", EscapeLogText(SDL_GetError()));
  }
}

void InputDeviceClose() {
  DeviceState& s = State();
  while (!s.pads.empty()) ClosePad(s.pads.front().id);
  if (s.pads_ready) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
  const bool cursor_visible = s.cursor_visible;
  s = DeviceState();
  s.cursor_visible = cursor_visible;
}

void InputDeviceBeginPump() {
  DeviceState& s = State();
  s.buttons_latched = 0;
  s.keys_latched.fill(0);
  s.keys_released.fill(0);
  s.keys_pressed_again.fill(0);
}

void InputDeviceHandleEvent(const SDL_Event& event) {
  DeviceState& s = State();
  switch (event.type) {
    case SDL_MOUSEMOTION:
      WindowToScreen(event.motion.x, event.motion.y, &s.mouse_x, &s.mouse_y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      WindowToScreen(event.button.x, event.button.y, &s.mouse_x, &s.mouse_y);
      s.buttons_down |= ButtonBit(event.button.button);
      s.buttons_latched |= ButtonBit(event.button.button);
      break;
    case SDL_MOUSEBUTTONUP:
      WindowToScreen(event.button.x, event.button.y, &s.mouse_x, &s.mouse_y);
      s.buttons_down &= ~ButtonBit(event.button.button);
      break;
    case SDL_MOUSEWHEEL:
      s.wheel += event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      break;
    case SDL_KEYDOWN: {
      const int code = KeyCodeFromScancode(event.key.keysym.scancode);
      if (code != 0) {
        s.keys_down[code] = 1;
        s.keys_latched[code] = 1;
        if (s.keys_released[code]) s.keys_pressed_again[code] = 1;
      }
      break;
    }
    case SDL_KEYUP: {
      const int code = KeyCodeFromScancode(event.key.keysym.scancode);
      if (code != 0) {
        s.keys_down[code] = 0;
        s.keys_released[code] = 1;
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        s.keys_down.fill(0);
        s.buttons_down = 0;
      }
      break;
    case SDL_JOYDEVICEADDED:
      if (s.pads_ready) OpenPad(event.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      ClosePad(event.jdevice.which);
      break;
    default:
      break;
  }
}

void GetMousePosition(int* x, int* y) {
  const DeviceState& s = State();
  if (x) *x = s.mouse_x;
  if (y) *y = s.mouse_y;
}

int GetMouseButtons() {
  const DeviceState& s = State();
  return s.buttons_down | s.buttons_latched;
}

int TakeMouseWheel() {
  DeviceState& s = State();
  const int wheel = s.wheel;
  s.wheel = 0;
  return wheel;
}

void SetMouseCursorVisible(bool visible) {
  DeviceState& s = State();
  s.cursor_visible = visible;
  if (GetWindowState().window != nullptr) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool IsMouseCursorVisible() { return State().cursor_visible; }

void SetMousePosition(int x, int y) {
  DeviceState& s = State();
  s.mouse_x = x;
  s.mouse_y = y;
  SDL_Window* window = GetWindowState().window;
  if (window == nullptr) return;
  int wx = 0, wy = 0;
  ScreenToWindow(x, y, &wx, &wy);
  SDL_WarpMouseInWindow(window, wx, wy);
}

void GetKeyboardState(KeyStateArray* keys) {
  const DeviceState& s = State();
  for (int i = 0; i < kKeyCodeCount; ++i) (*keys)[i] = (s.keys_down[i] | s.keys_latched[i]) ? 1 : 0;
}

void GetKeysPressedAgain(KeyStateArray* keys) { *keys = State().keys_pressed_again; }

bool IsKeyDown(int key_code) {
  if (key_code < 0 || key_code >= kKeyCodeCount) return false;
  const DeviceState& s = State();
  return (s.keys_down[key_code] | s.keys_latched[key_code]) != 0;
}

int GetJoypadCount() { return static_cast<int>(State().pads.size()); }

bool GetJoypadState(int pad_index, JoypadState* state) {
  *state = JoypadState();
  const DeviceState& s = State();
  if (pad_index < 0 || pad_index >= static_cast<int>(s.pads.size())) return false;
  const Pad& pad = s.pads[pad_index];
  if (pad.controller) {
    SDL_GameController* c = pad.controller;
    state->x = ScaleAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
    state->y = ScaleAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    state->z = std::clamp(
        (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) -
         SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) * 1000 / 32767,
        -1000, 1000);
    state->rx = ScaleAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
    state->ry = ScaleAxis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    Uint8 hat = SDL_HAT_CENTERED;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    state->pov[0] = HatToPov(hat);
    int i = 0;
    for (SDL_GameControllerButton b : kControllerButtons) {
      state->buttons[i++] = SDL_GameControllerGetButton(c, b) ? 128 : 0;
    }
    return true;
  }
  SDL_Joystick* j = pad.joystick;
  const int axes = SDL_JoystickNumAxes(j);
  int* targets[] = {&state->x, &state->y, &state->z, &state->rx, &state->ry, &state->rz};
  for (int a = 0; a < std::min(axes, 6); ++a) *targets[a] = ScaleAxis(SDL_JoystickGetAxis(j, a));
  for (int a = 6; a < std::min(axes, 8); ++a) {
    state->slider[a - 6] = std::clamp(SDL_JoystickGetAxis(j, a) + 32767, 0, 65534);
  }
  const int hats = std::min(SDL_JoystickNumHats(j), 4);
  for (int h = 0; h < hats; ++h) state->pov[h] = HatToPov(SDL_JoystickGetHat(j, h));
  const int buttons = std::min(SDL_JoystickNumButtons(j), 32);
  for (int b = 0; b < buttons; ++b) state->buttons[b] = SDL_JoystickGetButton(j, b) ? 128 : 0;
  return true;
}

uint32_t GetJoypadButtons(int pad_index) {
  JoypadState state;
  if (!GetJoypadState(pad_index, &state)) return 0;
  uint32_t word = 0;
  const int pov = state.pov[0];
  auto pov_near = [pov](int angle) {
    if (pov < 0) return false;
    int d = std::abs(pov - angle) % 36000;
    return std::min(d, 36000 - d) <= 4500;
  };
  if (state.y > 333 || pov_near(18000)) word |= kPadInputDown;
  if (state.x < -333 || pov_near(27000)) word |= kPadInputLeft;
  if (state.x > 333 || pov_near(9000)) word |= kPadInputRight;
  if (state.y < -333 || pov_near(0)) word |= kPadInputUp;
  for (int b = 0; b < 28; ++b) {
    if (state.buttons[b]) word |= 1u << (4 + b);
  }
  return word;
}

}  // namespace platform
