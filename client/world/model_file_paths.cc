#include "client/world/model_file_paths.h"

#include <algorithm>
#include <string>

namespace modelfiles {
namespace {

namespace fs = std::filesystem;

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
  });
  return text;
}

}  // namespace

bool IsInsideName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (const auto& component : fs::path(name)) {
    if (component == "..") return false;
  }
  return true;
}

bool IsMotionFileName(std::string_view name) {
  if (!IsInsideName(name)) return false;
  const fs::path leaf = fs::path(name).filename();
  return !leaf.empty() && leaf != "." && leaf != "..";
}

std::optional<fs::path> FindRegularFile(const fs::path& folder, std::string_view name) {
  const fs::path wanted = folder / fs::path(name);
  std::error_code ec;
  if (fs::is_regular_file(wanted, ec)) return wanted;
  const std::string leaf = LowerAscii(wanted.filename().string());
  if (leaf.empty()) return std::nullopt;
  for (fs::directory_iterator it(wanted.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (LowerAscii(it->path().filename().string()) == leaf && fs::is_regular_file(it->path(), ec)) {
      return it->path();
    }
  }
  return std::nullopt;
}

}  // namespace modelfiles
