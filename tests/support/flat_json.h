#pragma once
// JSON objects of an exact length in bytes that hold one flat array of zeros (or of another
// value), the cheapest text per value of the tree that the JSON reader builds: for the tests of
// the size bound (kMaxJsonBytes of common/json_reader.h), of files far past it, and for the
// reader's benchmark.
#include <cstddef>
#include <string>
#include <string_view>

namespace flat_json {

// "{" + members + "\"x\": [0,0,...,0]}", `bytes` long (blanks after the first value even out
// the length), or without any value after the first when `bytes` is shorter than that. `members`
// are written as they stand, each with its comma: "\"name\": \"char:x\", ". Another `value`
// ("{}": an empty object, three bytes a value with its comma) makes the array of that instead.
inline std::string FlatArrayObject(std::size_t bytes, std::string_view members = {},
                                   std::string_view value = "0") {
  constexpr std::string_view kTail = "]}";
  std::string text;
  text.reserve(bytes);
  text += '{';
  text += members;
  text += "\"x\": [";
  text += value;
  if (text.size() + kTail.size() < bytes) {
    const std::size_t step = value.size() + 1;
    std::size_t room = bytes - text.size() - kTail.size();
    text.append(room % step, ' ');
    for (room -= room % step; room > 0; room -= step) {
      text += ',';
      text += value;
    }
  }
  text += kTail;
  return text;
}

}  // namespace flat_json
