#pragma once
// SDL events made as the window's event pump receives them, for the tests of input: pushed
// into SDL's queue (Push), or handed to a handler directly.
#include <SDL.h>

#include <cstdio>

namespace sdl_events {

// A key going down (SDL_KEYDOWN) or up (SDL_KEYUP).
inline SDL_Event Key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

// Committed text, UTF-8.
inline SDL_Event Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
  return e;
}

// An input method's composition, UTF-8, with its cursor and selection length.
inline SDL_Event Editing(const char* utf8, int start, int length) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::snprintf(e.edit.text, sizeof e.edit.text, "%s", utf8);
  e.edit.start = start;
  e.edit.length = length;
  return e;
}

inline SDL_Event MouseMotion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// A button going down (SDL_MOUSEBUTTONDOWN) or up (SDL_MOUSEBUTTONUP) at a window position.
inline SDL_Event MouseButton(Uint32 type, Uint8 button, int x = 0, int y = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  return e;
}

inline SDL_Event Wheel(Sint32 y) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = y;
  return e;
}

inline void Push(SDL_Event e) { SDL_PushEvent(&e); }

// A key pressed and released.
inline void PushTap(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  Push(Key(SDL_KEYDOWN, scancode, sym, mod));
  Push(Key(SDL_KEYUP, scancode, sym, mod));
}

}  // namespace sdl_events
