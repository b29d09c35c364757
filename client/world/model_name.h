#pragma once
// Model names as paths: components separated by ':'; the info tree of a model sits under the
// component "_info_", which no model name may hold itself.
#include <string>
#include <string_view>
#include <vector>

namespace modelname {

inline constexpr char kInfoKey[] = "_info_";

// "char:A:B" -> {"char", "A", "B"}; the empty name has no components, "a:" has "a" and "".
std::vector<std::string> Split(std::string_view name);
std::string Join(const std::vector<std::string>& components);
// False when a component is "_info_": such a name would step into a model's info tree.
bool IsStorable(const std::vector<std::string>& components);

}  // namespace modelname
