#pragma once
// The one reader of the JSON files that the programs read (info.json, both config.json files,
// a card's metadata block): Boost.PropertyTree's JSON reader behind a scan that refuses
// nesting deeper than kMaxJsonDepth. The property-tree reader descends one call per array or
// object, so a file of a few hundred thousand brackets would otherwise end the program on its
// stack; the scan counts the brackets in a loop (text inside strings, escapes included, does
// not count) before the reader sees the text, and the tree it builds is never deeper than the
// bound either.
//
// Threads: any (no shared state).
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>

// The most arrays and objects that may be open at once in a JSON text.
inline constexpr std::size_t kMaxJsonDepth = 256;

// The line (from 1) at which the text first has more than max_depth arrays and objects open,
// or 0 when it never has. Brackets inside strings do not count. Works on any text: valid JSON
// or not.
std::size_t FindJsonNestingExcess(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Reads JSON text into the tree (replacing what it held; on failure the tree is left as it
// was). Throws boost::property_tree::json_parser::json_parser_error (a ptree_error) for text that
// is not valid JSON or nests deeper than kMaxJsonDepth; its text is "<source>(<line>): <reason>",
// the source being "<unspecified file>" when empty, as the property-tree reader writes it.
void ReadJson(std::string_view text, boost::property_tree::ptree& tree, const std::string& source = {});

// Reads a whole JSON file as ReadJson does, the path being the source. A file that cannot be
// opened or read throws json_parser_error ("cannot open file") as well.
void ReadJsonFile(const std::filesystem::path& path, boost::property_tree::ptree& tree);
