#pragma once
// A small RGBA canvas for drawing the interface skins: shapes given by signed distance
// functions, shaded per pixel and anti-aliased by supersampling, composited source-over.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skins {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;  // 0 ... 255 for colours, 0 ... 1 for alpha
};

Rgba Mix(const Rgba& a, const Rgba& b, float t);
float SmoothStep(float edge0, float edge1, float x);

// Signed distance to a rounded rectangle (negative inside).
float RoundedRectDistance(float px, float py, float x, float y, float w, float h, float radius);
// Signed distance to a triangle (negative inside).
float TriangleDistance(float px, float py, float ax, float ay, float bx, float by, float cx,
                       float cy);

class Canvas {
 public:
  Canvas(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Composites one colour over the pixel (x, y) with an extra coverage factor.
  void Blend(int x, int y, const Rgba& color, float coverage = 1.0f);
  const Rgba& At(int x, int y) const { return pixels_[y * width_ + x]; }

  // Fills a shape: distance(x, y) < 0 inside. shade(x, y, depth) gives the colour at a point
  // that lies depth pixels inside the edge. 4 x 4 samples per pixel.
  void FillShape(const std::function<float(float, float)>& distance,
                 const std::function<Rgba(float, float, float)>& shade);

  // Draws a glyph-style coverage bitmap (0 ... 255) at (x, y) in a colour.
  void DrawCoverage(int x, int y, int w, int h, const uint8_t* coverage, int pitch,
                    const Rgba& color);

  // Copies a rectangle of another canvas to (x, y) here, replacing what was there.
  void Paste(const Canvas& source, int sx, int sy, int w, int h, int x, int y);

  bool SavePng(const std::string& path) const;

 private:
  int width_;
  int height_;
  std::vector<Rgba> pixels_;
};

}  // namespace skins
