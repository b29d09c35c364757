#pragma once
// The pixels of a PNG file (a screenshot of the display or one the client saved), read through
// ImageMagick's convert, with the colour counts the app tests make over regions of them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// A rectangle of pixels from (x0, y0) to (x1, y1), right and bottom edges excluded.
struct PixelRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  constexpr int Area() const { return (x1 - x0) * (y1 - y0); }
};

class PngPixels {
 public:
  // The file's pixels (alpha dropped); nothing when it is no image convert can read.
  static std::optional<PngPixels> Read(const std::filesystem::path& png);

  int width() const { return width_; }
  int height() const { return height_; }
  Rgb At(int x, int y) const;
  // How many pixels of the rectangle from (x0, y0) to (x1, y1), right and bottom edges excluded
  // and cut to the image, are within `tolerance` of `colour` in each channel.
  int CountNear(int x0, int y0, int x1, int y1, Rgb colour, int tolerance = 6) const;
  int CountNear(const PixelRect& r, Rgb colour, int tolerance = 6) const {
    return CountNear(r.x0, r.y0, r.x1, r.y1, colour, tolerance);
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> rgb_;
};

std::string ToString(const Rgb& colour);
