// libFuzzer target over the JSON reader of every JSON file. The input is the text. Whatever it
// is, reading it ends (no crash, no deep descent); a text within the size bound that the nesting
// scan lets through reads exactly as the property-tree reader reads it, and a tree that it gives
// is no deeper than the bound.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#define BOOST_BIND_GLOBAL_PLACEHOLDERS  // the JSON reader still includes the old boost/bind.hpp
#include <boost/property_tree/json_parser.hpp>

#include "common/json_reader.h"

namespace {

namespace pt = boost::property_tree;

// The tree's depth, counted without descending on the stack.
size_t Depth(const pt::ptree& root) {
  size_t deepest = 0;
  std::vector<std::pair<const pt::ptree*, size_t>> open{{&root, 0}};
  while (!open.empty()) {
    const auto [node, depth] = open.back();
    open.pop_back();
    if (depth > deepest) deepest = depth;
    for (const auto& child : *node) open.emplace_back(&child.second, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  pt::ptree tree;
  bool read = false;
  try {
    ReadJson(text, tree, "fuzz.json");
    read = true;
  } catch (const pt::ptree_error&) {
  }
  if (read && Depth(tree) > kMaxJsonDepth) std::abort();
  if (text.size() > kMaxJsonBytes || FindJsonNestingExcess(text) != 0) {
    if (read) std::abort();  // refused text never reads
    return 0;
  }
  // Within the bound the property-tree reader itself is safe to run: both agree.
  pt::ptree direct;
  bool direct_read = false;
  try {
    std::istringstream in(text);
    pt::read_json(in, direct);
    direct_read = true;
  } catch (const pt::ptree_error&) {
  }
  if (direct_read != read || (read && direct != tree)) std::abort();
  return 0;
}
