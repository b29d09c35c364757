#pragma once
// Model names as paths: components separated by ':'; the info tree of a model sits under the
// component "_info_", which no model name may hold itself. A stored name becomes as many
// nested levels of the database's tree, so a name has at most kMaxComponents components.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace modelname {

inline constexpr char kInfoKey[] = "_info_";
// The most components a model name may have.
inline constexpr std::size_t kMaxComponents = 256;

// "char:A:B" -> {"char", "A", "B"}; the empty name has no components, "a:" has "a" and "".
std::vector<std::string> Split(std::string_view name);
std::string Join(const std::vector<std::string>& components);
// True when the name has more than kMaxComponents components; counts without splitting, so a
// name of millions of ':' is refused before it becomes millions of strings.
bool HasTooManyComponents(std::string_view name);
// Why the name cannot name a stored model (for a log line), or null when it can: more than
// kMaxComponents components are refused, and a component "_info_" would step into a model's
// info tree.
const char* WhyNotStorable(std::string_view name);
// The same test on a name's components.
bool IsStorable(const std::vector<std::string>& components);

}  // namespace modelname
