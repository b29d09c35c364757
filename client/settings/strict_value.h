#pragma once
// Strict readers of setting values that came from a file as text (Boost.PropertyTree hands JSON
// numbers, booleans and strings alike as text). The whole text must be the value: no white
// space, no sign where none belongs, no fraction for an integer, no trailing characters.
// Free functions without state; any thread may call them.
#include <cstdint>
#include <optional>
#include <string_view>

namespace strict_value {

// "true" or "1" -> true, "false" or "0" -> false; anything else is no value.
std::optional<bool> ParseBool(std::string_view text);

// A decimal integer in [min, max]; a leading '-' only when min is negative.
std::optional<std::int64_t> ParseInteger(std::string_view text, std::int64_t min, std::int64_t max);

// A finite decimal number in [min, max] ("1", "0.5", "1.5e3"); no "nan", "inf" or hex.
std::optional<float> ParseFloat(std::string_view text, float min, float max);

}  // namespace strict_value
