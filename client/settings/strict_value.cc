#include "client/settings/strict_value.h"

#include <charconv>
#include <cmath>

namespace strict_value {

std::optional<bool> ParseBool(std::string_view text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

std::optional<std::int64_t> ParseInteger(std::string_view text, std::int64_t min, std::int64_t max) {
  if (text.empty()) return std::nullopt;
  if (text.front() == '-' && min >= 0) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<float> ParseFloat(std::string_view text, float min, float max) {
  if (text.empty()) return std::nullopt;
  // from_chars takes no '+' and no hex without asking, but it does take "nan" and "inf".
  const char first = text.front() == '-' ? (text.size() > 1 ? text[1] : '\0') : text.front();
  if (first < '0' || first > '9') {
    if (first != '.') return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return static_cast<float>(value);
}

}  // namespace strict_value
