#include "platform/window.h"

#include <SDL_image.h>

#include <chrono>

#include "common/logger.h"
#include "platform/batch2d.h"
#include "platform/model/camera.h"
#include "platform/renderer.h"
#include "platform/shader_cache.h"
#include "platform/texture.h"
#include "platform/window_state.h"

namespace platform {
namespace {

int64_t NowMicroseconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

void SetIcon(SDL_Window* window, const std::string& path) {
  if (path.empty()) return;
  SDL_Surface* icon = IMG_Load(path.c_str());
  if (icon == nullptr) {
    Logger::Error("Cannot load the window icon %s", EscapeLogText(path));
    return;
  }
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

void DestroyWindow(WindowState& w) {
  if (w.context != nullptr) {
    SDL_GL_MakeCurrent(w.window, w.context);
    Batch2D::Instance().ReleaseGl();
    ShaderCache::Instance().Clear(true);
    Texture::DeleteReleased();
    w.back_buffer.Destroy();
    SDL_GL_DeleteContext(w.context);
    w.context = nullptr;
  }
  Texture::NewContextGeneration();
  if (w.window != nullptr) {
    SDL_DestroyWindow(w.window);
    w.window = nullptr;
  }
}

}  // namespace

WindowState& GetWindowState() {
  static WindowState state;
  return state;
}

int Init(const GraphicsMode& mode) {
  WindowState& w = GetWindowState();
  if (w.open) {
    Logger::Error("The graphics kit is initialised already");
    return -1;
  }
  if (mode.width <= 0 || mode.height <= 0 || mode.color_bits != 32) {
    Logger::Error("Unsupported graph mode %dx%d, %d bits", mode.width, mode.height,
                  mode.color_bits);
    return -1;
  }
  if (!mode.single_instance_name.empty() && !w.instance_lock.Acquire(mode.single_instance_name)) {
    Logger::Error("Another instance is running already");
    return -1;
  }
  w.mode = mode;
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, mode.run_in_background ? "1" : "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    Logger::Error("Cannot start the video system: %s", EscapeLogText(SDL_GetError()));
    w.instance_lock.Release();
    return -1;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | (mode.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  if (!mode.windowed) flags |= SDL_WINDOW_FULLSCREEN;
  w.window = SDL_CreateWindow(mode.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              mode.width, mode.height, flags);
  if (w.window == nullptr) {
    Logger::Error("Cannot open the window: %s", EscapeLogText(SDL_GetError()));
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    w.instance_lock.Release();
    return -1;
  }
  w.context = SDL_GL_CreateContext(w.window);
  if (w.context == nullptr || epoxy_gl_version() < 33) {
    Logger::Error("Cannot make an OpenGL 3.3 context: %s", EscapeLogText(SDL_GetError()));
    DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    w.instance_lock.Release();
    return -1;
  }
  SDL_GL_MakeCurrent(w.window, w.context);
  Texture::NewContextGeneration();
  SDL_GL_SetSwapInterval(mode.refresh_rate > 0 ? 1 : 0);
  if (!w.back_buffer.Create(mode.width, mode.height, mode.antialias_samples)) {
    DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    w.instance_lock.Release();
    return -1;
  }
  // World-to-screen conversions are right before the first 3D pass.
  SetCameraScreenSize(mode.width, mode.height);
  SetIcon(w.window, mode.icon_path);
  SDL_StopTextInput();
  SDL_EventState(SDL_DROPFILE, w.accept_drop ? SDL_ENABLE : SDL_DISABLE);
  w.main_thread = std::this_thread::get_id();
  w.open = true;
  w.closed = false;
  w.active = (SDL_GetWindowFlags(w.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
  w.next_frame_us = 0;
  InputDeviceOpen();
  Logger::Info("Graphics: %s, %s, %dx%d, %d samples",
               reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
               reinterpret_cast<const char*>(glGetString(GL_VERSION)), mode.width, mode.height,
               w.back_buffer.samples());
  Clear();
  return 0;
}

void End() {
  WindowState& w = GetWindowState();
  if (!w.open) return;
  TextEntryWindowClosed();
  InputDeviceClose();
  DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  w.open = false;
  w.main_thread = std::thread::id();
  w.instance_lock.Release();
}

bool IsInitialized() { return GetWindowState().open; }

bool IsMainThread() {
  const WindowState& w = GetWindowState();
  return w.open && w.main_thread.load() == std::this_thread::get_id();
}

bool ProcessMessages() {
  WindowState& w = GetWindowState();
  if (!w.open) return false;
  InputDeviceBeginPump();
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        w.closed = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) w.closed = true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) w.active = true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) w.active = false;
        break;
      case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
          {
            std::lock_guard<std::mutex> lock(w.drop_mutex);
            if (w.accept_drop) w.dropped_files.emplace_back(event.drop.file);
          }
          SDL_free(event.drop.file);
        }
        break;
      default:
        break;
    }
    InputDeviceHandleEvent(event);
    TextEntryHandleEvent(event);
    if (event.type == SDL_TEXTEDITING_EXT && event.editExt.text != nullptr) {
      SDL_free(event.editExt.text);
    }
  }
  Texture::DeleteReleased();
  return !w.closed;
}

int Flip() {
  WindowState& w = GetWindowState();
  if (!w.open) return -1;
  Flush2D();
  const GLuint source = w.back_buffer.ResolvedFramebuffer();
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(w.window, &dw, &dh);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Keep the picture's proportions when the window is not the graph-mode size.
  int vw = dw, vh = dh;
  if (static_cast<int64_t>(dw) * w.mode.height > static_cast<int64_t>(dh) * w.mode.width) {
    vw = static_cast<int>(static_cast<int64_t>(dh) * w.mode.width / w.mode.height);
  } else {
    vh = static_cast<int>(static_cast<int64_t>(dw) * w.mode.height / w.mode.width);
  }
  const int vx = (dw - vw) / 2, vy = (dh - vh) / 2;
  glBlitFramebuffer(0, 0, w.mode.width, w.mode.height, vx, vy, vx + vw, vy + vh,
                    GL_COLOR_BUFFER_BIT, (vw == w.mode.width) ? GL_NEAREST : GL_LINEAR);
  SDL_GL_SwapWindow(w.window);
  BindBackBuffer();
  const GLenum error = glGetError();
  if (error == GL_OUT_OF_MEMORY || error == GL_CONTEXT_LOST) {
    Logger::Error("Presenting failed: GL error %d", static_cast<int>(error));
    return -1;
  }
  if (w.mode.refresh_rate > 0) {
    const int64_t period = 1000000 / w.mode.refresh_rate;
    const int64_t now = NowMicroseconds();
    if (w.next_frame_us == 0 || now > w.next_frame_us + period) w.next_frame_us = now;
    w.next_frame_us += period;
    if (w.next_frame_us > now) {
      std::this_thread::sleep_for(std::chrono::microseconds(w.next_frame_us - now));
    }
  }
  return 0;
}

int Clear() {
  WindowState& w = GetWindowState();
  if (!w.open) return -1;
  Flush2D();
  BindBackBuffer();
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(w.clear_color[0], w.clear_color[1], w.clear_color[2], 1.0f);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return 0;
}

void SetBackgroundColor(int r, int g, int b) {
  WindowState& w = GetWindowState();
  w.clear_color[0] = static_cast<float>(r) / 255.0f;
  w.clear_color[1] = static_cast<float>(g) / 255.0f;
  w.clear_color[2] = static_cast<float>(b) / 255.0f;
}

void GetScreenSize(int* width, int* height) {
  const WindowState& w = GetWindowState();
  if (width) *width = w.mode.width;
  if (height) *height = w.mode.height;
}

int GetScreenWidth() { return GetWindowState().mode.width; }
int GetScreenHeight() { return GetWindowState().mode.height; }

bool IsWindowActive() {
  const WindowState& w = GetWindowState();
  return w.open && w.active;
}

void SetWindowTitle(const std::string& utf8_title) {
  WindowState& w = GetWindowState();
  w.mode.title = utf8_title;
  if (w.window != nullptr) SDL_SetWindowTitle(w.window, utf8_title.c_str());
}

int64_t GetNowMilliseconds() { return NowMicroseconds() / 1000; }

void SetDragFileValid(bool accept) {
  WindowState& w = GetWindowState();
  {
    std::lock_guard<std::mutex> lock(w.drop_mutex);
    w.accept_drop = accept;
  }
  if (w.open) SDL_EventState(SDL_DROPFILE, accept ? SDL_ENABLE : SDL_DISABLE);
}

std::vector<std::string> GetDroppedFiles() {
  WindowState& w = GetWindowState();
  std::lock_guard<std::mutex> lock(w.drop_mutex);
  return w.dropped_files;
}

void ClearDroppedFiles() {
  WindowState& w = GetWindowState();
  std::lock_guard<std::mutex> lock(w.drop_mutex);
  w.dropped_files.clear();
}

void WindowToScreen(int wx, int wy, int* sx, int* sy) {
  const WindowState& w = GetWindowState();
  int ww = w.mode.width, wh = w.mode.height;
  if (w.window != nullptr) SDL_GetWindowSize(w.window, &ww, &wh);
  if (ww <= 0 || wh <= 0 || (ww == w.mode.width && wh == w.mode.height)) {
    *sx = wx;
    *sy = wy;
    return;
  }
  // The picture is letterboxed into the window the same way Flip does it.
  double scale = std::min(static_cast<double>(ww) / w.mode.width,
                          static_cast<double>(wh) / w.mode.height);
  const double ox = (ww - w.mode.width * scale) / 2, oy = (wh - w.mode.height * scale) / 2;
  *sx = static_cast<int>((wx - ox) / scale);
  *sy = static_cast<int>((wy - oy) / scale);
}

// renderer.h

void Flush2D() {
  WindowState& w = GetWindowState();
  if (!w.open || !IsMainThread()) return;
  Batch2D::Instance().Flush(w.mode.width, w.mode.height, w.back_buffer.draw_framebuffer());
}

void BindBackBuffer() {
  WindowState& w = GetWindowState();
  if (!w.open) return;
  glBindFramebuffer(GL_FRAMEBUFFER, w.back_buffer.draw_framebuffer());
  glViewport(0, 0, w.mode.width, w.mode.height);
}

GLuint GetBackBufferFramebuffer() { return GetWindowState().back_buffer.draw_framebuffer(); }

GLuint GetShaderProgram(const std::string& name, const std::string& vertex_source,
                        const std::string& fragment_source) {
  if (!IsMainThread()) return 0;
  return ShaderCache::Instance().Get(name, vertex_source, fragment_source);
}

}  // namespace platform
