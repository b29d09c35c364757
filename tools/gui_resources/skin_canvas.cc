#include "tools/gui_resources/skin_canvas.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>

namespace skins {

Rgba Mix(const Rgba& a, const Rgba& b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return Rgba{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
              a.a + (b.a - a.a) * t};
}

float SmoothStep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

float RoundedRectDistance(float px, float py, float x, float y, float w, float h, float radius) {
  const float cx = x + w / 2, cy = y + h / 2;
  const float qx = std::fabs(px - cx) - (w / 2 - radius);
  const float qy = std::fabs(py - cy) - (h / 2 - radius);
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

float TriangleDistance(float px, float py, float ax, float ay, float bx, float by, float cx,
                       float cy) {
  // Exact distance to a triangle (after the well-known 2D polygon formula).
  const float ex[3] = {bx - ax, cx - bx, ax - cx}, ey[3] = {by - ay, cy - by, ay - cy};
  const float vx[3] = {px - ax, px - bx, px - cx}, vy[3] = {py - ay, py - by, py - cy};
  float d = 1e9f;
  for (int i = 0; i < 3; ++i) {
    const float t = std::clamp((vx[i] * ex[i] + vy[i] * ey[i]) / (ex[i] * ex[i] + ey[i] * ey[i]),
                               0.0f, 1.0f);
    const float dx = vx[i] - ex[i] * t, dy = vy[i] - ey[i] * t;
    d = std::min(d, dx * dx + dy * dy);
  }
  const float s = ex[0] * ey[2] - ey[0] * ex[2];
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    if (s * (vx[i] * ey[i] - vy[i] * ex[i]) < 0) inside = false;
  }
  return inside ? -std::sqrt(d) : std::sqrt(d);
}

Canvas::Canvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height) {}

void Canvas::Blend(int x, int y, const Rgba& c, float coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Rgba& d = pixels_[y * width_ + x];
  const float sa = std::clamp(c.a * coverage, 0.0f, 1.0f);
  const float da = d.a * (1 - sa);
  const float out = sa + da;
  if (out <= 0) {
    d = Rgba{};
    return;
  }
  d.r = (c.r * sa + d.r * da) / out;
  d.g = (c.g * sa + d.g * da) / out;
  d.b = (c.b * sa + d.b * da) / out;
  d.a = out;
}

void Canvas::FillShape(const std::function<float(float, float)>& distance,
                       const std::function<Rgba(float, float, float)>& shade) {
  constexpr int kSamples = 4;
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      Rgba sum;
      float weight = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const float px = x + (sx + 0.5f) / kSamples, py = y + (sy + 0.5f) / kSamples;
          const float d = distance(px, py);
          if (d >= 0) continue;
          const Rgba c = shade(px, py, -d);
          // Average with alpha weighting so colours of transparent samples do not leak.
          sum.r += c.r * c.a;
          sum.g += c.g * c.a;
          sum.b += c.b * c.a;
          sum.a += c.a;
          weight += 1;
        }
      }
      if (weight == 0 || sum.a <= 0) continue;
      const Rgba c{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / weight};
      Blend(x, y, c, weight / (kSamples * kSamples));
    }
  }
}

void Canvas::DrawCoverage(int x, int y, int w, int h, const uint8_t* coverage, int pitch,
                          const Rgba& color) {
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const float c = coverage[row * pitch + col] / 255.0f;
      if (c > 0) Blend(x + col, y + row, color, c);
    }
  }
}

void Canvas::Paste(const Canvas& source, int sx, int sy, int w, int h, int x, int y) {
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      if (x + col < 0 || y + row < 0 || x + col >= width_ || y + row >= height_) continue;
      pixels_[(y + row) * width_ + x + col] = source.At(sx + col, sy + row);
    }
  }
}

bool Canvas::SavePng(const std::string& path) const {
  std::vector<uint8_t> rgba(static_cast<size_t>(width_) * height_ * 4);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    const Rgba& p = pixels_[i];
    rgba[i * 4 + 0] = static_cast<uint8_t>(std::lround(std::clamp(p.r, 0.0f, 255.0f)));
    rgba[i * 4 + 1] = static_cast<uint8_t>(std::lround(std::clamp(p.g, 0.0f, 255.0f)));
    rgba[i * 4 + 2] = static_cast<uint8_t>(std::lround(std::clamp(p.b, 0.0f, 255.0f)));
    rgba[i * 4 + 3] = static_cast<uint8_t>(std::lround(std::clamp(p.a, 0.0f, 1.0f) * 255));
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), width_, height_, 32,
                                                            width_ * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return false;
  const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace skins
