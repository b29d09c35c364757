#pragma once
// Where the model loader looks for the files that a model needs: names that stay inside the
// folder they are joined to, and the lookup of a file that tolerates a differing case of its
// name (models made on Windows often name their textures in another case than the files have).
#include <filesystem>
#include <optional>
#include <string_view>

namespace modelfiles {

// A relative name that stays inside the folder it is joined to: not empty, not absolute, no
// ".." component.
bool IsInsideName(std::string_view name);
// A motion file name of info.json: inside its folder as above and naming a file, not a folder
// ("", ".", "a/").
bool IsMotionFileName(std::string_view name);
// folder / name when that is a regular file; otherwise the first regular file of the same
// folder whose name equals the leaf of name but for ASCII case; nothing when there is none.
std::optional<std::filesystem::path> FindRegularFile(const std::filesystem::path& folder,
                                                     std::string_view name);

}  // namespace modelfiles
