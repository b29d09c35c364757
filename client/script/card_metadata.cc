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
  metadata.name = Get<std::string>(tree, "name", "");
  metadata.author = Get<std::string>(tree, "author", "");
  metadata.caption = Get<std::string>(tree, "caption", "");
  metadata.icon = Get<std::string>(tree, "icon", "");
  metadata.group = Get<bool>(tree, "group", false);
  metadata.autorun = Get<bool>(tree, "autorun", true);
  return metadata;
}
