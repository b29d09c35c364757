#pragma once
// JSON objects of an exact length in bytes that hold one flat array of zeros, the cheapest text
// per value of the tree that the JSON reader builds: for the tests of the size bound
// (kMaxJsonBytes of common/json_reader.h) and of files far past it.
#include <cstddef>
#include <string>
#include <string_view>

namespace flat_json {

// "{" + members + "\"x\": [0,0,...,0]}", `bytes` long (a blank after the first zero evens out
// the length), or without any zero after the first when `bytes` is shorter than that. `members`
// are written as they stand, each with its comma: "\"name\": \"char:x\", ".
inline std::string FlatArrayObject(std::size_t bytes, std::string_view members = {}) {
  constexpr std::string_view kTail = "]}";
  std::string text;
  text.reserve(bytes);
  text += '{';
  text += members;
  text += "\"x\": [0";
  if (text.size() + kTail.size() < bytes) {
    std::size_t room = bytes - text.size() - kTail.size();
    if (room % 2 != 0) {
      text += ' ';
      --room;
    }
    for (; room > 0; room -= 2) text += ",0";
  }
  text += kTail;
  return text;
}

}  // namespace flat_json
