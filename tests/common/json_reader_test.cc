// The JSON reader of every JSON file: what it reads is the property-tree reader's tree, and
// nesting past the bound is refused before that reader (which descends once per level) sees it,
// as is a text past the size bound, of which no more than a little past the bound is ever read.
#include "common/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/deep_json.h"
#include "tests/support/flat_json.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

using deep_json::Arrays;
using deep_json::Objects;

// The bytes that this thread has read through system calls so far.
size_t BytesReadByThisThread() {
  std::ifstream io("/proc/thread-self/io");
  for (std::string key; io >> key;) {
    size_t value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no read count in /proc/thread-self/io";
  return 0;
}

void ExpectTooLong(const JsonTooLongError& e, const std::string& source) {
  EXPECT_EQ(std::string(e.what()).rfind(source + ": longer than the " + std::to_string(kMaxJsonBytes) +
                                            " bytes that a JSON text may have",
                                        0),
            0u)
      << e.what();
}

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

// Up to the bound a flat array, the most values per byte, is read whole, from a text and from a
// file alike; one byte more is refused and leaves the tree as it was.
TEST(JsonReader, TextsAndFilesUpToTheSizeBoundAreReadAndLongerOnesRefused) {
  const TempDir dir("json_reader_size");
  const fs::path path = dir.path() / "flat.json";
  struct Case {
    const char* what;
    size_t bytes;
    bool read;
  };
  const Case cases[] = {
      {"just under the bound", kMaxJsonBytes - 1, true},
      {"at the bound", kMaxJsonBytes, true},
      {"just over the bound", kMaxJsonBytes + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = flat_json::FlatArrayObject(c.bytes);
    ASSERT_EQ(text.size(), c.bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    for (const bool from_file : {false, true}) {
      SCOPED_TRACE(from_file ? "from the file" : "from the text");
      const std::string source = from_file ? path.string() : "flat.json";
      pt::ptree tree;
      tree.put("kept", 1);
      try {
        if (from_file) {
          ReadJsonFile(path, tree);
        } else {
          ReadJson(text, tree, source);
        }
        EXPECT_TRUE(c.read) << "read";
        EXPECT_EQ(tree.get_child("x").size(), static_cast<size_t>(std::count(text.begin(), text.end(), '0')));
      } catch (const JsonTooLongError& e) {
        EXPECT_FALSE(c.read) << e.what();
        ExpectTooLong(e, source);
        EXPECT_EQ(tree.get<int>("kept", 0), 1);
      }
    }
  }
}

// A file far past the bound costs no more than the bound to refuse: of a sparse file of 256 MiB
// and of a device that never ends, a little more than the bound is read, never the whole.
TEST(JsonReader, AHugeFileIsRefusedWithoutBeingReadWhole) {
  const TempDir dir("json_reader_huge");
  const fs::path sparse = dir.path() / "huge.json";
  std::ofstream(sparse, std::ios::binary) << "{\"x\": [";
  fs::resize_file(sparse, size_t{256} << 20);
  for (const fs::path& path : {sparse, fs::path("/dev/zero")}) {
    SCOPED_TRACE(path);
    pt::ptree tree;
    const size_t before = BytesReadByThisThread();
    try {
      ReadJsonFile(path, tree);
      ADD_FAILURE() << "read";
    } catch (const JsonTooLongError& e) {
      ExpectTooLong(e, path.string());
    }
    const size_t read = BytesReadByThisThread() - before;
    EXPECT_GT(read, kMaxJsonBytes);
    EXPECT_LE(read, 2 * kMaxJsonBytes);
    EXPECT_TRUE(tree.empty());
  }
}

}  // namespace
