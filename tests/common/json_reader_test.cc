// The JSON reader of every JSON file: what it reads is the property-tree reader's tree, and
// nesting past the bound is refused before that reader (which descends once per level) sees it.
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/deep_json.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

using deep_json::Arrays;
using deep_json::Objects;

TEST(JsonReader, NestingIsCountedOutsideStringsOnly) {
  struct Case {
    std::string name;
    std::string text;
    size_t line;  // where the bound is first passed, 0 for never
  };
  const std::string deep_string = "\"" + std::string(100000, '[') + "\"";
  const Case cases[] = {
      {"at the bound", Arrays(kMaxJsonDepth), 0},
      {"one past the bound", Arrays(kMaxJsonDepth + 1), 1},
      {"300,000 arrays", Arrays(300000), 1},
      {"objects past the bound", Objects(kMaxJsonDepth + 1), 1},
      {"arrays and objects mixed", "[{\"a\":" + Arrays(kMaxJsonDepth - 1) + "}]", 1},
      {"brackets in a string", "[" + deep_string + "]", 0},
      {"an escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '[') + "\"]", 0},
      {"an escaped backslash ends before the quote", "[\"\\\\\"" + Arrays(kMaxJsonDepth) + "]", 1},
      {"siblings do not add up", "[" + Arrays(200) + "," + Arrays(200) + "]", 0},
      {"the line is counted", "{\n\"a\":\n" + Arrays(kMaxJsonDepth) + "}", 3},
      {"closings too many do not lower the count", "]]]]" + Arrays(kMaxJsonDepth + 1), 1},
      {"an unterminated string", "[\"" + std::string(1000, '{'), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindJsonNestingExcess(c.text), c.line) << c.name;
  }
  EXPECT_EQ(FindJsonNestingExcess(Arrays(3), 2), 1u);
  EXPECT_EQ(FindJsonNestingExcess(Arrays(2), 2), 0u);
}

TEST(JsonReader, ReadsWhatThePropertyTreeReaderReadsAndRefusesDeepText) {
  pt::ptree tree;
  ReadJson(R"({"name": "char:A:B", "character": {"height": 1.5, "motions": {"stand": "s.vmd"}},
              "text": "[[[{{{", "list": [1, 2]})",
           tree);
  EXPECT_EQ(tree.get<std::string>("name"), "char:A:B");
  EXPECT_EQ(tree.get<std::string>("character.motions.stand"), "s.vmd");
  EXPECT_EQ(tree.get<std::string>("text"), "[[[{{{");
  EXPECT_EQ(tree.get_child("list").size(), 2u);

  // At the bound the tree is as deep as the text.
  ReadJson(Arrays(kMaxJsonDepth, "7"), tree);
  const pt::ptree* node = &tree;
  size_t levels = 0;
  while (!node->empty()) {
    node = &node->begin()->second;
    ++levels;
  }
  EXPECT_EQ(levels, kMaxJsonDepth);  // the root is the outermost array, the value a level below the innermost
  EXPECT_EQ(node->data(), "7");

  // A refused or broken text throws the reader's error, names its source and leaves the tree.
  ReadJson(R"({"kept": 1})", tree);
  struct Bad {
    std::string text;
    std::string reason;
  };
  for (const Bad& bad : {Bad{Arrays(300000), "nested deeper than 256 levels"},
                         Bad{"{\"a\": 1,", "expected"}, Bad{"", "expected"}}) {
    try {
      ReadJson(bad.text, tree, "some.json");
      ADD_FAILURE() << "read: " << bad.text.substr(0, 20);
    } catch (const pt::json_parser::json_parser_error& e) {
      EXPECT_NE(std::string(e.what()).find("some.json(1): "), std::string::npos) << e.what();
      EXPECT_NE(e.message().find(bad.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(tree.get<int>("kept", 0), 1);
  }
  // Without a source the error reads as the property-tree reader's own.
  try {
    ReadJson("{,}", tree);
    ADD_FAILURE();
  } catch (const pt::ptree_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("<unspecified file>(1): ", 0), 0u) << e.what();
  }
}

TEST(JsonReader, FilesAreReadWholeAndAMissingFileIsAnError) {
  const TempDir dir("json_reader_test");
  const fs::path& folder = dir.path();
  const fs::path good = folder / "good.json";
  const fs::path deep = folder / "deep.json";
  std::ofstream(good, std::ios::binary) << "{\"port\": \"8080\"}";
  std::ofstream(deep, std::ios::binary) << "{\"port\": 1, \"x\": " << Arrays(300000) << "}";

  pt::ptree tree;
  ReadJsonFile(good, tree);
  EXPECT_EQ(tree.get<int>("port"), 8080);
  for (const fs::path& path : {deep, folder / "absent.json"}) {
    pt::ptree other;
    try {
      ReadJsonFile(path, other);
      ADD_FAILURE() << path << " was read";
    } catch (const pt::json_parser::json_parser_error& e) {
      EXPECT_EQ(e.filename(), path.string());
    }
    EXPECT_TRUE(other.empty());
  }
}

}  // namespace
