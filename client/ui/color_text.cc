#include "client/ui/color_text.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

uint8_t Pair(std::string_view text, size_t at) {
  return static_cast<uint8_t>(HexDigit(text[at]) * 16 + HexDigit(text[at + 1]));
}

}  // namespace

std::string FormatColorText(const UIColor& color) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (uint8_t v : {color.red, color.green, color.blue, color.alpha}) {
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

UIColor ParseColorText(std::string_view text) {
  UIColor color;
  if (text.size() < 7) return color;
  color.red = Pair(text, 1);
  color.green = Pair(text, 3);
  color.blue = Pair(text, 5);
  color.alpha = text.size() >= 9 ? Pair(text, 7) : 255;
  return color;
}
