#pragma once
// The environment a test gives a program it starts: its own, with some entries set anew.
#include <unistd.h>  // environ

#include <string>
#include <string_view>
#include <vector>

// This process's environment without the variables named in `dropped` and those that `set`
// gives ("NAME=value"), then the entries of `set`.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                                const std::vector<std::string_view>& dropped = {}) {
  const auto named = [](std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool keep = true;
    for (const std::string_view name : dropped) keep = keep && !named(entry, name);
    for (const std::string& s : set) keep = keep && !named(entry, s.substr(0, s.find('=')));
    if (keep) env.emplace_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}
