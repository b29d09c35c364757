#include "common/json_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#define BOOST_BIND_GLOBAL_PLACEHOLDERS  // the JSON reader still includes the old boost/bind.hpp
#include <boost/property_tree/json_parser.hpp>

#include "common/bounded_read.h"

namespace pt = boost::property_tree;

JsonTooLongError::JsonTooLongError(const std::string& source)
    : boost::property_tree::json_parser::json_parser_error(
          "longer than the " + std::to_string(kMaxJsonBytes) + " bytes that a JSON text may have", source, 0) {}

std::size_t FindJsonNestingExcess(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  std::size_t line = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (in_string) {
      if (c == '\\') {
        // The escaped character is no quote; a line feed there still counts as a line.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++line;
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return line;
        break;
      case ']':
      case '}':
        // A closing bracket too many is the reader's error to report; it stops reading there.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return 0;
}

void CheckJsonBounds(std::string_view text, const std::string& source) {
  if (text.size() > kMaxJsonBytes) throw JsonTooLongError(source);
  if (const std::size_t line = FindJsonNestingExcess(text)) {
    throw pt::json_parser_error("arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth) +
                                    " levels",
                                source, line);
  }
}

void ReadJson(std::string_view text, pt::ptree& tree, const std::string& source) {
  CheckJsonBounds(text, source);
  std::istringstream in{std::string(text)};
  pt::ptree read;
  try {
    pt::read_json(in, read);
  } catch (const pt::json_parser_error& e) {
    if (source.empty()) throw;
    throw pt::json_parser_error(e.message(), source, e.line());
  }
  tree.swap(read);
}

std::string ReadJsonStreamText(std::istream& in, const std::string& source) {
  std::string text;
  if (!ReadUpTo(in, kMaxJsonBytes, &text)) throw pt::json_parser_error("cannot read file", source, 0);
  if (text.size() > kMaxJsonBytes) throw JsonTooLongError(source);
  return text;
}

void ReadJsonStream(std::istream& in, pt::ptree& tree, const std::string& source) {
  ReadJson(ReadJsonStreamText(in, source), tree, source);
}

void ReadJsonFile(const std::filesystem::path& path, pt::ptree& tree) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw pt::json_parser_error("cannot open file", path.string(), 0);
  ReadJsonStream(in, tree, path.string());
}
