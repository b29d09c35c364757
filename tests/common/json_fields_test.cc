// Reading only the fields a caller names: the tree holds what the pattern keeps and nothing
// else, whatever the rest of the text holds; the kept values are counted against their bound;
// and the text is refused exactly where the whole reader refuses it.
#include "common/json_fields.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/json_reader.h"
#include "tests/support/deep_json.h"
#include "tests/support/flat_json.h"
#include "tests/support/temp_dir.h"

namespace {

namespace pt = boost::property_tree;

// {"name": text, "point": {"x": text}, "list": [{"x": text}, ...], "any": {every member: text}}
const JsonFields kText;
const JsonFields kPoint{{{"x", &kText}}};
const JsonFields kList{{}, &kPoint};
const JsonFields kAny{{}, &kText};
const JsonFields kTop{{{"name", &kText}, {"point", &kPoint}, {"list", &kList}, {"any", &kAny}}};

// The tree as text, one "path=value" a node in order (children after their parent).
void Flatten(const pt::ptree& tree, const std::string& path, std::string& out) {
  for (const auto& [key, child] : tree) {
    const std::string at = path.empty() ? key : path + "." + key;
    out += at + "=" + child.data() + ";";
    Flatten(child, at, out);
  }
}
std::string Kept(const std::string& text, size_t max_values = 1000) {
  pt::ptree tree;
  ReadJsonFields(text, kTop, max_values, tree);
  std::string out;
  Flatten(tree, "", out);
  return out;
}

TEST(JsonFields, OnlyTheNamedFieldsAreKept) {
  struct Case {
    const char* what;
    std::string text;
    std::string kept;
  };
  const Case cases[] = {
      {"named members, others dropped", R"({"name": "a", "other": [1, {"name": "b"}], "point": {"x": 2, "y": 3}})",
       "name=a;point=;point.x=2;"},
      {"every element of a list by its pattern", R"({"list": [{"x": 1, "z": 0}, {"x": "t"}, 5, []]})",
       "list=;list.=;list..x=1;list.=;list..x=t;list.=5;list.=;"},
      {"every member of an object by its pattern", R"({"any": {"stand": "s.vmd", "walk": {"deep": 1}, "run": null}})",
       "any=;any.stand=s.vmd;any.walk=;any.run=null;"},
      {"a kept text that is an object keeps nothing inside", R"({"name": {"first": "a"}, "point": {"x": [1, 2]}})",
       "name=;point=;point.x=;"},
      {"escapes in kept keys and values", R"({"any": {"a\"b": "c\\d\u00e9"}})", "any=;any.a\"b=c\\d\xC3\xA9;"},
      {"a dropped key like a kept one", R"({"x": {"name": "no"}, "name": "yes"})", "name=yes;"},
      {"repeated members are kept as the reader keeps them", R"({"name": "1", "name": "2"})", "name=1;name=2;"},
      {"a top value that is no object", "[1, 2]", ""},
      {"numbers, booleans and null as text", R"({"any": {"a": -1.5e3, "b": true, "c": false}})",
       "any=;any.a=-1.5e3;any.b=true;any.c=false;"},
  };
  for (const Case& c : cases) EXPECT_EQ(Kept(c.text), c.kept) << c.what;
}

TEST(JsonFields, KeptValuesAreCountedAgainstTheBoundAndDroppedOnesAreNot) {
  // A flat array at the size bound in a dropped member costs nothing against the bound.
  const std::string flat = flat_json::FlatArrayObject(kMaxJsonBytes, "\"name\": \"n\", ");
  EXPECT_EQ(Kept(flat, 2), "name=n;");
  // The top object, "list", and each element and its x: 2 + 2 * 3 values.
  const std::string three = R"({"list": [{"x": 1}, {"x": 2}, {"x": 3}]})";
  EXPECT_NE(Kept(three, 8), "");
  pt::ptree tree;
  ReadJsonFields(R"({"name": "kept"})", kTop, 8, tree);
  try {
    ReadJsonFields(three, kTop, 7, tree, "some.json");
    ADD_FAILURE() << "read past the bound";
  } catch (const JsonTooManyValuesError& e) {
    EXPECT_EQ(std::string(e.what()), "some.json: more than 7 values in the fields that are read");
  }
  EXPECT_EQ(tree.get<std::string>("name"), "kept");  // left as it was
}

TEST(JsonFields, TextsAreRefusedAsTheWholeReaderRefusesThem) {
  const std::string texts[] = {
      "{\"a\": 1,",
      "",
      "{,}",
      R"({"name": "a"} x)",
      R"({"other": [1, 2,]})",
      R"({"other": "\q"})",
      "{\"other\": " + deep_json::Arrays(kMaxJsonDepth + 1) + "}",
      flat_json::FlatArrayObject(kMaxJsonBytes + 1),
  };
  for (const std::string& text : texts) {
    std::string whole, fields;
    try {
      pt::ptree tree;
      ReadJson(text, tree, "f.json");
    } catch (const pt::json_parser::json_parser_error& e) {
      whole = e.what();
    }
    try {
      pt::ptree tree;
      ReadJsonFields(text, kTop, 1000, tree, "f.json");
    } catch (const pt::json_parser::json_parser_error& e) {
      fields = e.what();
    }
    EXPECT_NE(whole, "") << text.substr(0, 40);
    EXPECT_EQ(fields, whole) << text.substr(0, 40);
  }
}

TEST(JsonFields, FilesAreReadWithTheirPathAsTheSource) {
  const TempDir dir("json_fields_test");
  const std::filesystem::path path = dir.path() / "info.json";
  std::ofstream(path, std::ios::binary) << R"({"name": "file", "x": [1, 2, 3]})";
  pt::ptree tree;
  ReadJsonFileFields(path, kTop, 10, tree);
  EXPECT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.get<std::string>("name"), "file");
  try {
    ReadJsonFileFields(dir.path() / "absent.json", kTop, 10, tree);
    ADD_FAILURE();
  } catch (const pt::json_parser::json_parser_error& e) {
    EXPECT_EQ(e.filename(), (dir.path() / "absent.json").string());
  }
}

}  // namespace
