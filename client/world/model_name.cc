#include "client/world/model_name.h"

#include <string>

static_assert(modelname::kMaxComponents == 256, "the refusal text names the bound");

namespace modelname {

std::vector<std::string> Split(std::string_view name) {
  std::vector<std::string> components;
  if (name.empty()) return components;
  size_t start = 0;
  while (true) {
    const size_t colon = name.find(':', start);
    components.emplace_back(name.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return components;
}

std::string Join(const std::vector<std::string>& components) {
  std::string name;
  for (size_t i = 0; i < components.size(); ++i) {
    if (i > 0) name += ':';
    name += components[i];
  }
  return name;
}

bool HasTooManyComponents(std::string_view name) {
  size_t colons = 0;
  for (const char c : name) {
    if (c == ':' && ++colons >= kMaxComponents) return true;  // kMaxComponents + 1 components
  }
  return false;
}

const char* WhyNotStorable(std::string_view name) {
  if (HasTooManyComponents(name)) return "it has more than 256 components";
  if (!IsStorable(Split(name))) return "a component is \"_info_\"";
  return nullptr;
}

bool IsStorable(const std::vector<std::string>& components) {
  if (components.size() > kMaxComponents) return false;
  for (const std::string& component : components) {
    if (component == kInfoKey) return false;
  }
  return true;
}

}  // namespace modelname
