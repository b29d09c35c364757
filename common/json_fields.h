#pragma once
// Reading only the fields of a JSON file that a caller uses: the property-tree reader's parser
// goes over the whole text (so whatever it refuses is refused as ReadJson refuses it, with the
// same bounds on size and nesting), but the tree gets only the values that a field pattern
// names, and no more than a given count of them. Everything else costs its text and nothing
// more: a file at the size bound of one flat array that no field names costs its 1 MiB, where
// its whole tree would take some 160 MB.
//
// Threads: any (no shared state).
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>

// Which parts of a value are kept. A value kept by a pattern without members and without `any`
// keeps its text alone (an array or an object so matched is kept empty).
struct JsonFields {
  // Members of an object, by key, and the pattern their values are kept by.
  std::vector<std::pair<std::string, const JsonFields*>> members;
  // The pattern for every element of an array and every member that `members` does not name;
  // null: those are left out.
  const JsonFields* any = nullptr;
};

// What the reader throws for a text whose kept values are more than its bound. Its message is
// "more than <n> values in the fields that are read", with no line.
class JsonTooManyValuesError : public boost::property_tree::json_parser::json_parser_error {
 public:
  JsonTooManyValuesError(std::size_t max_values, const std::string& source);
};

// Reads a JSON file as ReadJsonFile does (the path is the source of every error), keeping in
// the tree only what `fields` names for the text's top value. On failure the tree is left as it
// was.
void ReadJsonFileFields(const std::filesystem::path& path, const JsonFields& fields, std::size_t max_values,
                        boost::property_tree::ptree& tree);

// The same for a text in memory.
void ReadJsonFields(std::string_view text, const JsonFields& fields, std::size_t max_values,
                    boost::property_tree::ptree& tree, const std::string& source = {});
