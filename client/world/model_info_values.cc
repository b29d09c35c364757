#include "client/world/model_info_values.h"

#include <cmath>

#include "common/logger.h"

namespace modelinfo {
namespace {

using boost::property_tree::ptree;

float Checked(const ptree& info, const std::string& key, float fallback, bool positive,
              const std::string& where) {
  const auto node = info.get_child_optional(ptree::path_type(key, '.'));
  if (!node) return fallback;
  const auto value = node->get_value_optional<float>();
  if (value && std::isfinite(*value) && (!positive || *value > 0.0f)) return *value;
  Logger::Error("info.json %s: \"%s\" is \"%s\", not a %s; %g taken", where, EscapeLogText(key),
                EscapeLogText(node->data()), positive ? "number above 0" : "finite number",
                fallback);
  return fallback;
}

std::string NameOf(const ptree& info) {
  return "of \"" + EscapeLogText(info.get<std::string>("name", "")) + "\"";
}

}  // namespace

float PositiveValue(const ptree& info, const std::string& key, float fallback) {
  return Checked(info, key, fallback, true, NameOf(info));
}

float FiniteValue(const ptree& info, const std::string& key, float fallback) {
  return Checked(info, key, fallback, false, NameOf(info));
}

float FiniteValue(const ptree& part, const std::string& key, float fallback, const std::string& where) {
  return Checked(part, key, fallback, false, where);
}

}  // namespace modelinfo
