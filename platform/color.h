#pragma once
// A colour of the graphics kit: red, green, blue and alpha bytes.
#include <cstdint>

namespace platform {

struct Color {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
  uint8_t a = 255;

  friend bool operator==(const Color&, const Color&) = default;
};

// An opaque colour from red, green and blue.
constexpr Color Rgb(int r, int g, int b) {
  return Color{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
}

}  // namespace platform
