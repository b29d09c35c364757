#pragma once
// The one reader of the JSON files that the programs read (info.json, both config.json files,
// a card's metadata block): Boost.PropertyTree's JSON reader behind two bounds.
//
// Size: a text longer than kMaxJsonBytes is refused, and of a file no more than one byte past
// the bound is ever read. The tree costs some 300 bytes for every value, and a value may be two
// bytes of text ("0,"), so a tree grows to about 150 times its text: a text at the bound gives
// some 160 MB at most, where a file of 32 MiB would take gigabytes (bench/json_reader measures
// the tree at the bound).
//
// Nesting: deeper than kMaxJsonDepth is refused. The property-tree reader descends one call per
// array or object, so a file of a few hundred thousand brackets would otherwise end the program
// on its stack; the scan counts the brackets in a loop (text inside strings, escapes included,
// does not count) before the reader sees the text, and the tree it builds is never deeper than
// the bound either.
//
// Threads: any (no shared state).
#include <cstddef>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>

// The most arrays and objects that may be open at once in a JSON text.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The most bytes that a JSON text may have. The files read as JSON hold a few kilobytes at most.
inline constexpr std::size_t kMaxJsonBytes = std::size_t{1} << 20;

// What the reader throws for a text or file longer than kMaxJsonBytes, so that a caller may
// tell it from text that is no JSON. Its message is "longer than the 1048576 bytes that a JSON
// text may have", with no line.
class JsonTooLongError : public boost::property_tree::json_parser::json_parser_error {
 public:
  explicit JsonTooLongError(const std::string& source);
};

// The line (from 1) at which the text first has more than max_depth arrays and objects open,
// or 0 when it never has. Brackets inside strings do not count. Works on any text: valid JSON
// or not.
std::size_t FindJsonNestingExcess(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Throws what ReadJson throws for a text past kMaxJsonBytes or nested deeper than
// kMaxJsonDepth; any other text passes (whether it is JSON is the reader's to find).
void CheckJsonBounds(std::string_view text, const std::string& source = {});

// The rest of an open stream, taking no more than kMaxJsonBytes + 1 bytes from it: throws
// JsonTooLongError once that much has come, json_parser_error ("cannot read file") for a stream
// that fails while it is read.
std::string ReadJsonStreamText(std::istream& in, const std::string& source = {});

// Reads JSON text into the tree (replacing what it held; on failure the tree is left as it
// was). Throws boost::property_tree::json_parser::json_parser_error (a ptree_error) for text that
// is not valid JSON, nests deeper than kMaxJsonDepth or is longer than kMaxJsonBytes
// (JsonTooLongError); its text is "<source>(<line>): <reason>", the source being
// "<unspecified file>" when empty, as the property-tree reader writes it.
void ReadJson(std::string_view text, boost::property_tree::ptree& tree, const std::string& source = {});

// Reads the rest of an open stream as ReadJson reads text, taking no more than
// kMaxJsonBytes + 1 bytes from it: a longer stream throws JsonTooLongError once that much has
// come. A stream that fails while it is read throws json_parser_error ("cannot read file").
void ReadJsonStream(std::istream& in, boost::property_tree::ptree& tree, const std::string& source = {});

// Reads a JSON file as ReadJsonStream does, the path being the source. A file that cannot be
// opened throws json_parser_error ("cannot open file") as well.
void ReadJsonFile(const std::filesystem::path& path, boost::property_tree::ptree& tree);
