#pragma once
// The state behind window.h, shared by the kit's own files. Main thread unless noted.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/back_buffer.h"
#include "platform/instance_lock.h"
#include "platform/window.h"

namespace platform {

struct WindowState {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GraphicsMode mode;
  BackBuffer back_buffer;
  std::atomic<std::thread::id> main_thread{};
  bool open = false;
  bool closed = false;
  bool active = false;
  float clear_color[3] = {0, 0, 0};
  int64_t next_frame_us = 0;
  bool accept_drop = false;
  std::mutex drop_mutex;
  std::vector<std::string> dropped_files;
  InstanceLock instance_lock;
};

WindowState& GetWindowState();

// Event sinks of the other parts of the kit, fed by ProcessMessages.
void InputDeviceBeginPump();
void InputDeviceHandleEvent(const SDL_Event& event);
void InputDeviceOpen();
void InputDeviceClose();
void TextEntryHandleEvent(const SDL_Event& event);
void TextEntryWindowClosed();
// Mouse coordinates of the window in graph-mode pixels.
void WindowToScreen(int wx, int wy, int* sx, int* sy);

}  // namespace platform
