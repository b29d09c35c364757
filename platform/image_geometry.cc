/*
 * Holds pure pixel geometry for drawing: texture coordinates for a source rectangle of an image
 * placed inside a texture, the rectangles of a grid, and one-pixel-high runs that cover a circle
 * or a line, so that callers can draw these shapes as rectangles.
 */
#include "platform/image_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace platform {

bool ComputeSourceSampling(int texture_width, int texture_height, const PixelRect& image,
                           const PixelRect& source, SourceSampling* out) {
  if (texture_width <= 0 || texture_height <= 0) return false;
  if (source.width <= 0 || source.height <= 0) return false;
  // The part of the source that lies on the image; sampling never leaves it.
  const int left = std::max(source.x, 0);
  const int top = std::max(source.y, 0);
  const int right = std::min(source.x + source.width, image.width);
  const int bottom = std::min(source.y + source.height, image.height);
  if (left >= right || top >= bottom) return false;

  const float tw = static_cast<float>(texture_width);
  const float th = static_cast<float>(texture_height);
  // The u and v values span the whole requested source, even where it overhangs the image. The
  // clamp values sit half a pixel inside the overlapping part, so filtering never reads a
  // neighbouring image in the same texture. With a texture 1024 wide, an image at x 1 and a source
  // at x 0 of width 10: u0 = 1/1024, u1 = 11/1024, clamp_u0 = 1.5/1024, clamp_u1 = 10.5/1024.
  out->u0 = static_cast<float>(image.x + source.x) / tw;
  out->v0 = static_cast<float>(image.y + source.y) / th;
  out->u1 = static_cast<float>(image.x + source.x + source.width) / tw;
  out->v1 = static_cast<float>(image.y + source.y + source.height) / th;
  out->clamp_u0 = (static_cast<float>(image.x + left) + 0.5f) / tw;
  out->clamp_v0 = (static_cast<float>(image.y + top) + 0.5f) / th;
  out->clamp_u1 = (static_cast<float>(image.x + right) - 0.5f) / tw;
  out->clamp_v1 = (static_cast<float>(image.y + bottom) - 0.5f) / th;
  return true;
}

std::vector<PixelRect> DivideGrid(int image_width, int image_height, int count_x, int count_y,
                                  int piece_width, int piece_height) {
  std::vector<PixelRect> pieces;
  if (count_x <= 0 || count_y <= 0 || piece_width <= 0 || piece_height <= 0) return pieces;
  // The products are taken in long long so large counts cannot overflow int; a grid larger than
  // the image gives no pieces.
  if (static_cast<long long>(count_x) * piece_width > image_width ||
      static_cast<long long>(count_y) * piece_height > image_height) {
    return pieces;
  }
  pieces.reserve(static_cast<size_t>(count_x) * count_y);
  for (int row = 0; row < count_y; ++row) {
    for (int col = 0; col < count_x; ++col) {
      pieces.push_back({col * piece_width, row * piece_height, piece_width, piece_height});
    }
  }
  return pieces;
}

namespace {

// Half-width of the filled circle's row dy: the largest k with k^2 + dy^2 <= (r + 0.5)^2.
int HalfWidth(int dy, double radius) {
  const double limit = radius * radius - static_cast<double>(dy) * dy;
  if (limit < 0) return -1;
  // The epsilon keeps an exact root from flooring one lower through rounding error.
  return static_cast<int>(std::floor(std::sqrt(limit) + 1e-9));
}

}  // namespace

std::vector<PixelRect> CircleSpans(int cx, int cy, int radius, bool fill) {
  std::vector<PixelRect> spans;
  if (radius < 0) return spans;
  const double outer = radius + 0.5;
  const double inner = radius - 0.5;
  for (int dy = -radius; dy <= radius; ++dy) {
    const int o = HalfWidth(dy, outer);
    if (o < 0) continue;
    // Radius 0 is drawn as one filled pixel, because its inner bound would give runs of zero
    // width. For a ring of radius 2, rows dy = ±2 get one run of 3 because the inner bound fails
    // there, and rows dy = ±1 and 0 get two runs of 1 at cx - 2 and cx + 2.
    const int i = (fill || radius == 0) ? -1 : HalfWidth(dy, inner);
    if (i < 0) {
      spans.push_back({cx - o, cy + dy, 2 * o + 1, 1});
    } else {
      // Two runs: the ring's left and right parts of this row.
      spans.push_back({cx - o, cy + dy, o - i, 1});
      spans.push_back({cx + i + 1, cy + dy, o - i, 1});
    }
  }
  return spans;
}

std::vector<PixelRect> LineSpans(int x1, int y1, int x2, int y2) {
  std::vector<PixelRect> spans;
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int x = x1;
  int y = y1;
  // Runs Bresenham's algorithm with the error term err = dx + dy, and the loop stops on reaching
  // (x2, y2) without emitting it. Pixels on the same row merge into one run that grows right or
  // left: (0,0) to (3,1) gives {0,0,2,1} and {2,1,1,1}, and equal end points give no runs.
  while (!(x == x2 && y == y2)) {
    if (!spans.empty() && spans.back().y == y && spans.back().height == 1 &&
        (spans.back().x + spans.back().width == x || spans.back().x - 1 == x)) {
      PixelRect& run = spans.back();
      if (x < run.x) run.x = x;
      ++run.width;
    } else {
      spans.push_back({x, y, 1, 1});
    }
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return spans;
}

}  // namespace platform
