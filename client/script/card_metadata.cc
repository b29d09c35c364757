#include "client/script/card_metadata.h"

#include <algorithm>

#include <boost/property_tree/ptree.hpp>

#include "common/json_reader.h"

namespace {

template <class T>
T Get(const boost::property_tree::ptree& tree, const char* key, T fallback) {
  try {
    return tree.get<T>(key, fallback);
  } catch (const boost::property_tree::ptree_error&) {
    return fallback;
  }
}

// The text cut to `most` characters (UTF-8 sequences counted as one, a stray byte as one);
// `chars` gets the length of the whole text.
std::string CutChars(const std::string& text, size_t most, size_t* chars) {
  size_t count = 0;
  size_t end = text.size();
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (count == most) end = i;
    ++count;
  }
  *chars = count;
  return count > most ? text.substr(0, end) : text;
}

// Reads one text field, cut to its bound; a cut is noted.
std::string Field(const boost::property_tree::ptree& tree, const char* key, size_t most, std::string* cut) {
  size_t chars = 0;
  std::string text = CutChars(Get<std::string>(tree, key, ""), most, &chars);
  if (chars > most) {
    if (!cut->empty()) *cut += ", ";
    *cut += std::string(key) + " of " + std::to_string(chars) + " characters";
  }
  return text;
}

}  // namespace

std::optional<CardMetadata> ReadCardMetadata(std::string_view text, std::string* error,
                                             const std::string& file) {
  if (error) error->clear();
  const size_t begin = text.find(kMetadataBegin);
  const size_t end = text.find(kMetadataEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || begin >= end) {
    return std::nullopt;
  }
  // When the end marker starts inside the begin marker, the block runs to the end of the text.
  const size_t start = begin + kMetadataBegin.size();
  const std::string_view block =
      end >= start ? text.substr(start, end - start) : text.substr(std::min(start, text.size()));
  boost::property_tree::ptree tree;
  try {
    ReadJson(block, tree, file);
  } catch (const boost::property_tree::json_parser::json_parser_error& e) {
    // The reader counts lines in the block; the file has the lines before it besides.
    const size_t line =
        e.line() == 0 ? 0
                      : e.line() + static_cast<size_t>(std::count(text.begin(), text.begin() + start, '\n'));
    if (error) *error = boost::property_tree::json_parser::json_parser_error(e.message(), file, line).what();
    return std::nullopt;
  } catch (const boost::property_tree::ptree_error& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
  CardMetadata metadata;
  metadata.name = Field(tree, "name", CardMetadata::kMaxNameChars, &metadata.cut);
  metadata.author = Field(tree, "author", CardMetadata::kMaxAuthorChars, &metadata.cut);
  metadata.caption = Field(tree, "caption", CardMetadata::kMaxCaptionChars, &metadata.cut);
  metadata.icon = Field(tree, "icon", CardMetadata::kMaxIconChars, &metadata.cut);
  metadata.group = Get<bool>(tree, "group", false);
  metadata.autorun = Get<bool>(tree, "autorun", true);
  return metadata;
}
