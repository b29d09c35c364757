/*
 * Reads config.json into a ConfigManager: ReadJsonStream parses the file into a boost property
 * tree, the top level must be a JSON object, and each setting is then taken by Read with a
 * strict_value converter that enforces its range. A missing file, a parse failure or a top level
 * that is not an object leaves the tree empty, so every Read falls back to its default. The
 * defaults come from a default-constructed ConfigManager, so they are always the header's member
 * initializers.
 */
#include "client/settings/config_manager.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "common/json_reader.h"
#include "common/logger.h"
#include "client/settings/strict_value.h"

namespace {

namespace pt = boost::property_tree;

constexpr std::size_t kShownValueLength = 40;

// Values in log lines are escaped and cut to 40 characters.
std::string Shown(const std::string& value) { return EscapeLogText(value, kShownValueLength); }

// Reads one key: a missing key is silently its default; a value that does not convert, or a
// JSON object or array, keeps the default and is logged.
template <class T>
T Read(const std::string& path, const pt::ptree& tree, const char* key, T fallback, const char* expected,
       const std::function<std::optional<T>(const std::string&)>& convert) {
  // A '\0' separator makes a key containing a dot, such as "a.b", one key rather than a nested
  // path.
  const auto child = tree.get_child_optional(pt::ptree::path_type(key, '\0'));
  if (!child) return fallback;
  std::optional<T> value;
  // A node with children is an object or array; only a leaf's data is handed to the converter.
  if (child->empty()) value = convert(child->data());
  if (!value) {
    const std::string shown = child->empty() ? "\"" + Shown(child->data()) + "\"" : "an object or array";
    Logger::Error("%s: \"%s\" is %s, not %s; the default is used", path, key, shown, expected);
    return fallback;
  }
  return *value;
}

std::function<std::optional<bool>(const std::string&)> Bool() {
  return [](const std::string& text) { return strict_value::ParseBool(text); };
}

template <class T>
std::function<std::optional<T>(const std::string&)> Integer(std::int64_t min, std::int64_t max) {
  return [min, max](const std::string& text) -> std::optional<T> {
    const auto value = strict_value::ParseInteger(text, min, max);
    if (!value) return std::nullopt;
    // The value is already within min..max, and every range used below fits inside T, so the cast
    // keeps it unchanged.
    return static_cast<T>(*value);
  };
}

std::function<std::optional<float>(const std::string&)> Float(float min, float max) {
  return [min, max](const std::string& text) { return strict_value::ParseFloat(text, min, max); };
}

}  // namespace

ConfigManager::ConfigManager(std::shared_ptr<ManagerAccessor> accessor) : accessor_(std::move(accessor)) {}

void ConfigManager::Load(const std::string& path, ConfigManager& target) {
  // The defaults are a separate object because target may already hold values from an earlier
  // Load.
  const ConfigManager defaults;
  pt::ptree tree;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      Logger::Info("%s could not be opened; every setting keeps its default", path);
    } else {
      ReadJsonStream(in, tree);
    }
  } catch (const JsonTooLongError& e) {
    Logger::Error("%s is refused: %s; every setting keeps its default", path, EscapeLogText(e.message()));
    // Clearing the tree makes every Read below return its default, whatever the parse left in it.
    tree.clear();
  } catch (const std::exception& e) {
    Logger::Error("%s is not valid JSON (%s); every setting keeps its default", path, EscapeLogText(e.what()));
    tree.clear();
  }
  // In a property tree a JSON object is a node with no data whose children all have keys; array
  // elements have empty keys and a top-level scalar has data. A missing file leaves an empty tree,
  // which passes this test, so only the Info line above is logged for it.
  const bool is_object =
      tree.data().empty() && std::all_of(tree.begin(), tree.end(), [](const auto& c) { return !c.first.empty(); });
  if (!is_object) {
    Logger::Error("%s does not hold a JSON object; every setting keeps its default", path);
    tree.clear();
  }

  // 2147483647 here is the upper bound the messages below name.
  constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
  target.fullscreen_ = Read<bool>(path, tree, "fullscreen", defaults.fullscreen_, "true or false", Bool());
  target.screen_width_ = Read<std::int32_t>(path, tree, "screen_width", defaults.screen_width_,
                                            "a whole number from 1 to 2147483647",
                                            Integer<std::int32_t>(1, kInt32Max));
  target.screen_height_ = Read<std::int32_t>(path, tree, "screen_height", defaults.screen_height_,
                                             "a whole number from 1 to 2147483647",
                                             Integer<std::int32_t>(1, kInt32Max));
  target.antialias_ = Read<bool>(path, tree, "antialias", defaults.antialias_, "true or false", Bool());
  target.port_ = Read<std::uint16_t>(path, tree, "port", defaults.port_, "a port number from 1 to 65535",
                                     Integer<std::uint16_t>(1, 65535));
  target.udp_port_ = Read<std::uint16_t>(path, tree, "udp_port", defaults.udp_port_,
                                         "a port number from 1 to 65535", Integer<std::uint16_t>(1, 65535));
  target.max_local_storage_size_ =
      Read<std::int32_t>(path, tree, "max_local_storage_size", defaults.max_local_storage_size_,
                         "a whole number from 0 to 2147483647", Integer<std::int32_t>(0, kInt32Max));
  // The upper bound is the largest float, so infinity is refused along with negative values.
  target.edge_size_ = Read<float>(path, tree, "edge_size", defaults.edge_size_, "a finite number of 0 or more",
                                  Float(0.0f, std::numeric_limits<float>::max()));
}
