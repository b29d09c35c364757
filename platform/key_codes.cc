#include "platform/key_codes.h"

#include <SDL_scancode.h>

#include <array>

namespace platform {
namespace {

struct KeyMapping {
  SDL_Scancode scancode;
  int key_code;
};

// One row per key: SDL's scancode (the physical key) and the kit's code.
constexpr KeyMapping kKeyMappings[] = {
    {SDL_SCANCODE_ESCAPE, key::kEscape},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, key::k0},
    {SDL_SCANCODE_MINUS, key::kMinus},
    {SDL_SCANCODE_EQUALS, key::kEquals},
    {SDL_SCANCODE_BACKSPACE, key::kBackspace},
    {SDL_SCANCODE_TAB, key::kTab},
    {SDL_SCANCODE_Q, key::kQ}, {SDL_SCANCODE_W, key::kW}, {SDL_SCANCODE_E, key::kE},
    {SDL_SCANCODE_R, key::kR}, {SDL_SCANCODE_T, key::kT}, {SDL_SCANCODE_Y, key::kY},
    {SDL_SCANCODE_U, key::kU}, {SDL_SCANCODE_I, key::kI}, {SDL_SCANCODE_O, key::kO},
    {SDL_SCANCODE_P, key::kP},
    {SDL_SCANCODE_LEFTBRACKET, key::kLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, key::kRightBracket},
    {SDL_SCANCODE_RETURN, key::kReturn},
    {SDL_SCANCODE_LCTRL, key::kLeftControl},
    {SDL_SCANCODE_A, key::kA}, {SDL_SCANCODE_S, key::kS}, {SDL_SCANCODE_D, key::kD},
    {SDL_SCANCODE_F, key::kF}, {SDL_SCANCODE_G, key::kG}, {SDL_SCANCODE_H, key::kH},
    {SDL_SCANCODE_J, key::kJ}, {SDL_SCANCODE_K, key::kK}, {SDL_SCANCODE_L, key::kL},
    {SDL_SCANCODE_SEMICOLON, key::kSemicolon},
    {SDL_SCANCODE_APOSTROPHE, key::kApostrophe},
    {SDL_SCANCODE_GRAVE, key::kGrave},
    {SDL_SCANCODE_LSHIFT, key::kLeftShift},
    {SDL_SCANCODE_BACKSLASH, key::kBackslash},
    {SDL_SCANCODE_NONUSHASH, key::kBackslash},
    {SDL_SCANCODE_Z, key::kZ}, {SDL_SCANCODE_X, key::kX}, {SDL_SCANCODE_C, key::kC},
    {SDL_SCANCODE_V, key::kV}, {SDL_SCANCODE_B, key::kB}, {SDL_SCANCODE_N, key::kN},
    {SDL_SCANCODE_M, key::kM},
    {SDL_SCANCODE_COMMA, key::kComma},
    {SDL_SCANCODE_PERIOD, key::kPeriod},
    {SDL_SCANCODE_SLASH, key::kSlash},
    {SDL_SCANCODE_RSHIFT, key::kRightShift},
    {SDL_SCANCODE_KP_MULTIPLY, key::kNumpadMultiply},
    {SDL_SCANCODE_LALT, key::kLeftAlt},
    {SDL_SCANCODE_SPACE, key::kSpace},
    {SDL_SCANCODE_CAPSLOCK, key::kCapsLock},
    {SDL_SCANCODE_F1, 0x3B}, {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, key::kF10},
    {SDL_SCANCODE_NUMLOCKCLEAR, key::kNumLock},
    {SDL_SCANCODE_SCROLLLOCK, key::kScrollLock},
    {SDL_SCANCODE_KP_7, key::kNumpad7}, {SDL_SCANCODE_KP_8, key::kNumpad8},
    {SDL_SCANCODE_KP_9, key::kNumpad9},
    {SDL_SCANCODE_KP_MINUS, key::kNumpadSubtract},
    {SDL_SCANCODE_KP_4, key::kNumpad4}, {SDL_SCANCODE_KP_5, key::kNumpad5},
    {SDL_SCANCODE_KP_6, key::kNumpad6},
    {SDL_SCANCODE_KP_PLUS, key::kNumpadAdd},
    {SDL_SCANCODE_KP_1, key::kNumpad1}, {SDL_SCANCODE_KP_2, key::kNumpad2},
    {SDL_SCANCODE_KP_3, key::kNumpad3}, {SDL_SCANCODE_KP_0, key::kNumpad0},
    {SDL_SCANCODE_KP_PERIOD, key::kNumpadDecimal},
    {SDL_SCANCODE_NONUSBACKSLASH, key::kOem102},
    {SDL_SCANCODE_F11, key::kF11},
    {SDL_SCANCODE_F12, key::kF12},
    {SDL_SCANCODE_INTERNATIONAL2, key::kKana},
    {SDL_SCANCODE_LANG3, key::kKana},
    {SDL_SCANCODE_INTERNATIONAL1, key::kAbntC1},
    {SDL_SCANCODE_INTERNATIONAL4, key::kConvert},
    {SDL_SCANCODE_INTERNATIONAL5, key::kNoConvert},
    {SDL_SCANCODE_INTERNATIONAL3, key::kYen},
    {SDL_SCANCODE_KP_EQUALS, key::kNumpadEquals},
    {SDL_SCANCODE_KP_ENTER, key::kNumpadEnter},
    {SDL_SCANCODE_RCTRL, key::kRightControl},
    {SDL_SCANCODE_KP_COMMA, key::kNumpadComma},
    {SDL_SCANCODE_KP_DIVIDE, key::kNumpadDivide},
    {SDL_SCANCODE_PRINTSCREEN, key::kPrintScreen},
    {SDL_SCANCODE_RALT, key::kRightAlt},
    {SDL_SCANCODE_PAUSE, key::kPause},
    {SDL_SCANCODE_HOME, key::kHome},
    {SDL_SCANCODE_UP, key::kUp},
    {SDL_SCANCODE_PAGEUP, key::kPageUp},
    {SDL_SCANCODE_LEFT, key::kLeft},
    {SDL_SCANCODE_RIGHT, key::kRight},
    {SDL_SCANCODE_END, key::kEnd},
    {SDL_SCANCODE_DOWN, key::kDown},
    {SDL_SCANCODE_PAGEDOWN, key::kPageDown},
    {SDL_SCANCODE_INSERT, key::kInsert},
    {SDL_SCANCODE_DELETE, key::kDelete},
    {SDL_SCANCODE_LGUI, key::kLeftWindows},
    {SDL_SCANCODE_RGUI, key::kRightWindows},
    {SDL_SCANCODE_APPLICATION, key::kApps},
};

struct Tables {
  std::array<uint8_t, SDL_NUM_SCANCODES> to_key{};
  std::array<uint16_t, kKeyCodeCount> to_scancode{};
  Tables() {
    for (const KeyMapping& m : kKeyMappings) {
      to_key[m.scancode] = static_cast<uint8_t>(m.key_code);
      // The first scancode of a key code is its canonical one.
      if (to_scancode[m.key_code] == 0) to_scancode[m.key_code] = static_cast<uint16_t>(m.scancode);
    }
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

int KeyCodeFromScancode(int sdl_scancode) {
  if (sdl_scancode <= 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
  return GetTables().to_key[sdl_scancode];
}

int ScancodeFromKeyCode(int key_code) {
  if (key_code <= 0 || key_code >= kKeyCodeCount) return 0;
  return GetTables().to_scancode[key_code];
}

}  // namespace platform
