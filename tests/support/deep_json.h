#pragma once
// JSON texts nested to a given depth, for the tests of the nesting bound (kMaxJsonDepth of
// common/json_reader.h) and of texts far past it.
#include <cstddef>
#include <string>
#include <string_view>

namespace deep_json {

// `depth` arrays, each inside the one before, around `inner`: Arrays(2, "7") is "[[7]]".
inline std::string Arrays(std::size_t depth, std::string_view inner = {}) {
  std::string text(depth, '[');
  text += inner;
  text.append(depth, ']');
  return text;
}

// `depth` objects, each the value of the one before, around `inner`: every object opens with
// `member` ("\"a\":" by default), so Objects(2) is {"a":{"a":1}}.
inline std::string Objects(std::size_t depth, std::string_view member = "\"a\":",
                           std::string_view inner = "1") {
  std::string text;
  text.reserve(depth * (member.size() + 2) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) {
    text += '{';
    text += member;
  }
  text += inner;
  text.append(depth, '}');
  return text;
}

}  // namespace deep_json
