/*
 * Implements the 2D drawing calls on top of the shared draw state and the quad batch. Setters
 * store blend, brightness and clip settings in the draw state. Each draw call turns its shape or
 * image into quads and queues them, fixing the blend and scissor from that state at the moment of
 * the call. Image draws look the handle up in the image store and sample only the image's own
 * sub-rectangle. Draw calls made off the main thread return without doing anything.
 */
#include "platform/draw2d.h"

#include <algorithm>

#include "platform/batch2d.h"
#include "platform/draw_state.h"
#include "platform/image.h"
#include "platform/image_store.h"
#include "platform/renderer.h"
#include "platform/window.h"

namespace platform {
namespace {

// An area_x2 below zero means no clip rectangle, which gives the whole screen. Otherwise the
// corners are clamped to the screen: on 640x480 the area (600,400)-(800,500) becomes {600, 400,
// 40, 80}, and an area wholly past the edge ends up with zero width.
PixelRect CurrentScissor() {
  const DrawState& s = CurrentDrawState();
  const int w = GetScreenWidth(), h = GetScreenHeight();
  if (s.area_x2 < 0) return PixelRect{0, 0, w, h};
  const int x1 = std::clamp(s.area_x1, 0, w), y1 = std::clamp(s.area_y1, 0, h);
  const int x2 = std::clamp(s.area_x2, x1, w), y2 = std::clamp(s.area_y2, y1, h);
  return PixelRect{x1, y1, x2 - x1, y2 - y1};
}

void AddImage(float x1, float y1, float x2, float y2, int src_x, int src_y, int src_w,
              int src_h, int handle, bool transparent, bool whole) {
  if (!IsMainThread()) return;
  ImageEntry entry;
  if (!ImageStore::Instance().Find(handle, &entry)) return;
  // Whole-image draws take the full size from the image's entry and ignore the source rectangle
  // passed in.
  if (whole) {
    src_x = 0;
    src_y = 0;
    src_w = entry.rect.width;
    src_h = entry.rect.height;
  }
  SourceSampling sampling;
  // When ComputeSourceSampling reports false for the source rectangle, the draw is skipped.
  if (!ComputeSourceSampling(entry.texture->width(), entry.texture->height(), entry.rect,
                             PixelRect{src_x, src_y, src_w, src_h}, &sampling)) {
    return;
  }
  const PixelRect scissor = CurrentScissor();
  // An empty scissor would show nothing, so the quad is not queued.
  if (scissor.width <= 0 || scissor.height <= 0) return;
  // The white Color leaves the tint to brightness alone. Blend and scissor are fixed when the quad
  // is queued, so later state changes do not affect it.
  Batch2D::Instance().AddQuad(x1, y1, x2, y2, entry.texture, sampling,
                              ResolveBlend(CurrentDrawState(), Color{}, transparent), scissor);
}

void AddSolid(const std::vector<PixelRect>& rects, Color color) {
  if (!IsMainThread()) return;
  const PixelRect scissor = CurrentScissor();
  if (scissor.width <= 0 || scissor.height <= 0) return;
  // One blend serves every rectangle of the shape. Empty rectangles are skipped, and the null
  // texture makes each of the others a solid quad.
  const ResolvedBlend blend = ResolveBlend(CurrentDrawState(), color, false);
  for (const PixelRect& r : rects) {
    if (r.width <= 0 || r.height <= 0) continue;
    Batch2D::Instance().AddQuad(static_cast<float>(r.x), static_cast<float>(r.y),
                                static_cast<float>(r.x + r.width),
                                static_cast<float>(r.y + r.height), nullptr, SourceSampling{},
                                blend, scissor);
  }
}

}  // namespace

void SetBlendMode(BlendMode mode, int param) {
  DrawState& s = CurrentDrawState();
  s.mode = mode;
  // Out-of-range parameters are clamped: 300 becomes 255 and -5 becomes 0.
  s.param = std::clamp(param, 0, 255);
}

BlendMode GetBlendMode() { return CurrentDrawState().mode; }
int GetBlendParam() { return CurrentDrawState().param; }

void SetBrightness(int red, int green, int blue) {
  DrawState& s = CurrentDrawState();
  s.bright_r = std::clamp(red, 0, 255);
  s.bright_g = std::clamp(green, 0, 255);
  s.bright_b = std::clamp(blue, 0, 255);
}

void GetBrightness(int* red, int* green, int* blue) {
  const DrawState& s = CurrentDrawState();
  if (red) *red = s.bright_r;
  if (green) *green = s.bright_g;
  if (blue) *blue = s.bright_b;
}

void SetClipRect(int x1, int y1, int x2, int y2) {
  DrawState& s = CurrentDrawState();
  // Corners may come in any order and are clamped to at least 0, so (100, 50, -20, 10) stores (0,
  // 10)-(100, 50). With both x values negative, area_x2 becomes 0 rather than the -1 that
  // ResetClipRect uses, so drawing is clipped to nothing instead of reset.
  s.area_x1 = std::max(0, std::min(x1, x2));
  s.area_y1 = std::max(0, std::min(y1, y2));
  s.area_x2 = std::max(0, std::max(x1, x2));
  s.area_y2 = std::max(0, std::max(y1, y2));
}

void ResetClipRect() {
  DrawState& s = CurrentDrawState();
  s.area_x1 = s.area_y1 = 0;
  // The -1 in area_x2 is the value that CurrentScissor and GetClipRect read as the whole screen.
  s.area_x2 = s.area_y2 = -1;
}

void GetClipRect(int* x1, int* y1, int* x2, int* y2) {
  const DrawState& s = CurrentDrawState();
  // With no clip rectangle set, the full screen size is reported.
  const bool whole = s.area_x2 < 0;
  if (x1) *x1 = whole ? 0 : s.area_x1;
  if (y1) *y1 = whole ? 0 : s.area_y1;
  if (x2) *x2 = whole ? GetScreenWidth() : s.area_x2;
  if (y2) *y2 = whole ? GetScreenHeight() : s.area_y2;
}

void DrawImage(int x, int y, int handle, bool transparent) {
  int w = 0, h = 0;
  // When the image size cannot be found, the draw is skipped.
  if (!GetImageSize(handle, &w, &h)) return;
  AddImage(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
           static_cast<float>(y + h), 0, 0, 0, 0, handle, transparent, true);
}

void DrawImageRegion(int x, int y, int src_x, int src_y, int src_w, int src_h, int handle,
                   bool transparent) {
  // The destination is the same size as the source, so the region is drawn unscaled.
  AddImage(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + src_w),
           static_cast<float>(y + src_h), src_x, src_y, src_w, src_h, handle, transparent, false);
}

void DrawImageStretched(int x1, int y1, int x2, int y2, int handle, bool transparent) {
  AddImage(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
           static_cast<float>(y2), 0, 0, 0, 0, handle, transparent, true);
}

void DrawImageRegionStretched(int x1, int y1, int x2, int y2, int src_x, int src_y, int src_w,
                         int src_h, int handle, bool transparent) {
  AddImage(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
           static_cast<float>(y2), src_x, src_y, src_w, src_h, handle, transparent, false);
}

void DrawImageRegionStretchedF(float x1, float y1, float x2, float y2, int src_x, int src_y,
                          int src_w, int src_h, int handle, bool transparent) {
  AddImage(x1, y1, x2, y2, src_x, src_y, src_w, src_h, handle, transparent, false);
}

void DrawRectangle(int x1, int y1, int x2, int y2, Color color, bool fill) {
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  const int top = std::min(y1, y2), bottom = std::max(y1, y2);
  // A zero-sized filled box reaches AddSolid as an empty rectangle and is skipped there.
  if (fill) {
    AddSolid({PixelRect{left, top, right - left, bottom - top}}, color);
    return;
  }
  // The outline is built from up to four one-pixel strips. For 10x5 the top and bottom rows span
  // 10 and the sides cover the 3 rows between them. Height 1 gives only the top row, height 2
  // gives no sides, and width 1 gives only the left side.
  const int w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return;
  std::vector<PixelRect> edges{{left, top, w, 1}};
  if (h > 1) edges.push_back({left, bottom - 1, w, 1});
  if (h > 2) {
    edges.push_back({left, top + 1, 1, h - 2});
    if (w > 1) edges.push_back({right - 1, top + 1, 1, h - 2});
  }
  AddSolid(edges, color);
}

void DrawCircle(int x, int y, int radius, Color color, bool fill) {
  AddSolid(CircleSpans(x, y, radius, fill), color);
}

void DrawLine(int x1, int y1, int x2, int y2, Color color) {
  AddSolid(LineSpans(x1, y1, x2, y2), color);
}

GLuint GetImageTexture(int handle, float* u0, float* v0, float* u1, float* v1) {
  if (!IsMainThread()) return 0;
  ImageEntry entry;
  if (!ImageStore::Instance().Find(handle, &entry)) return 0;
  const float tw = static_cast<float>(entry.texture->width());
  const float th = static_cast<float>(entry.texture->height());
  // These are the texture coordinates of the image's sub-rectangle within its texture: an image at
  // x 64 with width 32 in a 256-wide texture gives u0 0.25 and u1 0.375.
  if (u0) *u0 = entry.rect.x / tw;
  if (v0) *v0 = entry.rect.y / th;
  if (u1) *u1 = (entry.rect.x + entry.rect.width) / tw;
  if (v1) *v1 = (entry.rect.y + entry.rect.height) / th;
  // The texture is bound as part of the call, and Bind's result is returned.
  return entry.texture->Bind();
}

}  // namespace platform
