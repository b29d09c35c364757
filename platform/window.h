#pragma once
// The window and graphics mode of the kit: one SDL window with one OpenGL 3.3 core context,
// owned by the thread that calls Init (the main thread). Drawing goes into an off-screen back
// buffer of the graph-mode size; Flip presents it.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct GraphicsMode {
  int width = 800;
  int height = 600;
  bool windowed = true;        // false: full screen at the graph-mode size
  int color_bits = 32;         // only 32 is supported
  int refresh_rate = 60;       // Flip paces frames to this rate; 0 presents unpaced
  int antialias_samples = 0;   // multisample count of the back buffer (0 or 1: none)
  int antialias_quality = 0;   // kept for the record; OpenGL has no quality level
  std::string title;           // UTF-8 window title
  std::string icon_path;       // optional image file used as the window icon
  bool run_in_background = true;  // keep running while the window is inactive
  bool hidden = false;            // create the window hidden (off-screen tools)
  // When not empty: a per-user lock of this name is taken (platform/instance_lock.h); Init
  // fails while another process holds it, so a second start is refused.
  std::string single_instance_name;
};

// Opens the window and the GL context. 0 on success, -1 on failure (logged). Call once, on the
// thread that will draw.
int Init(const GraphicsMode& mode);
// Closes the window and the context; handles of images and fonts become invalid for drawing.
void End();
bool IsInitialized();

// Pumps the window's events (input, text input, drop, close). Returns true while the window
// exists, false once it was closed.
bool ProcessMessages();
// Presents the back buffer drawn since the last Clear. 0 on success, -1 on failure.
int Flip();
// Clears the back buffer (colour to the clear colour, depth and stencil). 0 or -1.
int Clear();
void SetBackgroundColor(int r, int g, int b);

// Graph-mode size of the screen in pixels (also valid before Init: the mode last requested,
// 800 x 600 by default).
void GetScreenSize(int* width, int* height);
int GetScreenWidth();
int GetScreenHeight();

// Whether the window has the input focus.
bool IsWindowActive();
void SetWindowTitle(const std::string& utf8_title);

// Milliseconds since the kit started (a steady clock), any thread.
int64_t GetNowMilliseconds();

// Files dropped on the window since the last clear, as UTF-8 paths.
void SetDragFileValid(bool accept);
std::vector<std::string> GetDroppedFiles();
void ClearDroppedFiles();

// True on the thread that called Init (where OpenGL may be used).
bool IsMainThread();

}  // namespace platform
