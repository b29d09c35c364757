#pragma once
// Pure arithmetic of image drawing: where a source rectangle of an image lies in its texture,
// how far sampling may reach so a stretched strip never bleeds into its neighbours, and how a
// sheet is divided into a grid of pieces.
#include <vector>

namespace platform {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Texture coordinates of the quad corners (u0, v0 at the destination's top-left, u1, v1 at its
// bottom-right) and the bounds that sampling is clamped to (the centres of the outermost texels
// of the source rectangle, cut to the image).
struct SourceSampling {
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float clamp_u0 = 0, clamp_v0 = 0, clamp_u1 = 0, clamp_v1 = 0;
};

// image: the image's rectangle inside a texture of texture_width x texture_height; source: a
// rectangle relative to the image. false when the source is empty or lies wholly outside the
// image (nothing to draw).
bool ComputeSourceSampling(int texture_width, int texture_height, const PixelRect& image,
                           const PixelRect& source, SourceSampling* out);

// The pieces of a grid of count_x x count_y pieces of piece_width x piece_height taken from the
// top-left of an image of image_width x image_height, row by row. Empty when a count or size is
// not positive or the grid does not fit in the image.
std::vector<PixelRect> DivideGrid(int image_width, int image_height, int count_x, int count_y,
                                  int piece_width, int piece_height);

// Horizontal runs (x, y, width, 1) of the pixels of a circle around pixel (cx, cy): filled, the
// pixels whose centres lie within radius + 0.5 of the centre of (cx, cy); a ring, those of the
// filled circle that are not in the filled circle of radius - 1.
std::vector<PixelRect> CircleSpans(int cx, int cy, int radius, bool fill);

// Runs of pixels of a one-pixel line from (x1, y1) to (x2, y2), the end point excluded.
std::vector<PixelRect> LineSpans(int x1, int y1, int x2, int y2);

}  // namespace platform
