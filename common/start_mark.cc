/*
 * Sets and reads the client's start mark: one builds a server's environment with the mark as its
 * last entry, the other reads the mark and removes it.
 */
#include "common/start_mark.h"

#include <cstdlib>
#include <string_view>

namespace presence {

std::vector<std::string> EnvironmentWithStartMark(const char* const* environment) {
  const std::string_view name = kStartMarkVariable;
  std::vector<std::string> entries;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    // Only the exact name counts: "QQO_STARTED_BY_CLIENT=0" and a bare "QQO_STARTED_BY_CLIENT" are
    // dropped, "QQO_STARTED_BY_CLIENTS=1" is kept.
    if (text.starts_with(name) && (text.size() == name.size() || text[name.size()] == '=')) continue;
    entries.emplace_back(text);
  }
  entries.push_back(std::string(name) + "=" + kStartMarkValue);
  return entries;
}

StartMark TakeStartMark() {
  const char* value = std::getenv(kStartMarkVariable);
  if (value == nullptr) return StartMark::kNone;
  // Compared before unsetenv, which may invalidate the string that value points into.
  const bool client = std::string_view(value) == kStartMarkValue;
  ::unsetenv(kStartMarkVariable);
  return client ? StartMark::kClient : StartMark::kForeign;
}

}  // namespace presence
