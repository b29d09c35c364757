#pragma once
// Colour text of the label members: "#RRGGBB" or "#RRGGBBAA".
#include <cstdint>
#include <string>
#include <string_view>

struct UIColor {
  uint8_t red = 255;
  uint8_t green = 255;
  uint8_t blue = 255;
  uint8_t alpha = 255;
  bool operator==(const UIColor&) const = default;
};

// Always "#" and eight lowercase hexadecimal digits: red, green, blue, alpha.
std::string FormatColorText(const UIColor& color);
// Reads UTF-8 colour text. Shorter than 7 bytes: opaque white. Bytes 1-2, 3-4, 5-6 give red,
// green and blue, bytes 7-8 alpha when the text has at least 9 bytes (else 255); the first
// byte may be anything, and a character that is no hexadecimal digit counts as 0.
UIColor ParseColorText(std::string_view text);
