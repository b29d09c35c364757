// Reading the back buffer back: screenshots and pixel reads.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>

#include "common/unicode.h"
#include "platform/draw2d.h"
#include "platform/renderer.h"
#include "platform/window.h"
#include "platform/window_state.h"

namespace platform {

std::vector<uint8_t> ReadScreenPixels(int x, int y, int width, int height) {
  std::vector<uint8_t> pixels;
  WindowState& w = GetWindowState();
  // Returns an empty result off the main thread, for an empty size, and for any rectangle not
  // wholly on screen. Callers detect failure by an empty vector.
  if (!IsMainThread() || width <= 0 || height <= 0) return pixels;
  if (x < 0 || y < 0 || x + width > w.mode.width || y + height > w.mode.height) return pixels;
  // Queued 2D drawing must reach the buffer before it is read.
  Flush2D();
  const GLuint fbo = w.back_buffer.ResolvedFramebuffer();
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // Rows are packed tightly at 4 bytes a pixel, so the buffer holds exactly width × height × 4
  // bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  std::vector<uint8_t> flipped(static_cast<size_t>(width) * height * 4);
  // GL counts rows from the bottom.
  glReadPixels(x, w.mode.height - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
               flipped.data());
  // The read framebuffer was changed above, so the back buffer is bound again for later drawing.
  BindBackBuffer();
  pixels.resize(flipped.size());
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  for (int row = 0; row < height; ++row) {
    // Row 0 of the result is the top screen row: with height 3, result row 0 comes from GL row 2.
    std::memcpy(&pixels[row * row_bytes], &flipped[(height - 1 - row) * row_bytes], row_bytes);
  }
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;  // the screen is opaque
  return pixels;
}

int SaveScreenPng(const std::string& path, int x1, int y1, int x2, int y2) {
  const int w = GetScreenWidth(), h = GetScreenHeight();
  // The corners may come in either order and are clipped to the screen. For example, (700, 50) and
  // (-10, 20) on a 640-wide screen give left 0, right 640, top 20, bottom 50.
  const int left = std::clamp(std::min(x1, x2), 0, w), right = std::clamp(std::max(x1, x2), 0, w);
  const int top = std::clamp(std::min(y1, y2), 0, h), bottom = std::clamp(std::max(y1, y2), 0, h);
  std::vector<uint8_t> pixels = ReadScreenPixels(left, top, right - left, bottom - top);
  if (pixels.empty()) return -1;
  // The surface borrows the vector's pixels, so it is freed while the vector is still alive.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), right - left, bottom - top, 32, (right - left) * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return -1;
  const int result = IMG_SavePNG(surface, path.c_str());
  SDL_FreeSurface(surface);
  // A file that cannot be written (missing folder, full disk) is the caller's to report.
  return result == 0 ? 0 : -1;
}

int SaveScreenPng(const std::wstring& path, int x1, int y1, int x2, int y2) {
  return SaveScreenPng(unicode::Utf16ToUtf8(path), x1, y1, x2, y2);
}

}  // namespace platform
