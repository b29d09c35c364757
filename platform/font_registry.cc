/*
 * Maps face names, folded to ASCII lower case, to font file paths in one process-wide map guarded
 * by a mutex. Registering a file opens it with a temporary FreeType library, collects its family
 * names and registers each of them under the same path. The first path ever registered also
 * answers a lookup by empty name.
 */
#include "platform/font_registry.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>

#include "common/unicode.h"

namespace platform {
namespace {

// Only A-Z are folded, so "Gothic" and "GOTHIC" match, but non-ASCII letters compare exactly.
std::wstring Fold(const std::wstring& name) {
  std::wstring folded = name;
  for (wchar_t& c : folded) {
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
  }
  return folded;
}

}  // namespace

FontRegistry& FontRegistry::Instance() {
  static FontRegistry registry;
  return registry;
}

std::vector<std::wstring> FontRegistry::ReadFamilyNames(const std::string& path) {
  std::vector<std::wstring> names;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return names;
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
    auto add = [&names](const std::wstring& name) {
      if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    };
    if (face->family_name != nullptr) add(unicode::Utf8ToUtf16(face->family_name));
    // Names in other languages (e.g. the Japanese family name) from the names table.
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
      FT_SfntName name;
      if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
      // Only family and full names in the Windows Unicode BMP encoding are read; those strings are
      // UTF-16 big-endian.
      if (name.name_id != TT_NAME_ID_FONT_FAMILY && name.name_id != TT_NAME_ID_FULL_NAME) continue;
      if (name.platform_id != TT_PLATFORM_MICROSOFT || name.encoding_id != TT_MS_ID_UNICODE_CS) {
        continue;
      }
      std::wstring text;  // UTF-16 big-endian
      // Two bytes make one unit, high byte first: 0x30 0x42 gives 0x3042. A trailing odd byte is
      // ignored, and a name with a surrogate is emptied, which add then skips.
      for (FT_UInt k = 0; k + 1 < name.string_len; k += 2) {
        char32_t unit = (static_cast<char32_t>(name.string[k]) << 8) | name.string[k + 1];
        if (unit >= 0xD800 && unit <= 0xDFFF) {
          text.clear();  // surrogate pairs do not occur in the names we look for
          break;
        }
        text.push_back(static_cast<wchar_t>(unit));
      }
      add(text);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return names;
}

bool FontRegistry::RegisterFile(const std::string& path) {
  const std::vector<std::wstring> names = ReadFamilyNames(path);
  if (names.empty()) return false;
  for (const std::wstring& name : names) RegisterFace(name, path);
  return true;
}

void FontRegistry::RegisterFace(const std::wstring& face_name, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Registering a name again points it at the new path, while first_ keeps the first path ever
  // registered.
  faces_[Fold(face_name)] = path;
  if (first_.empty()) first_ = path;
}

std::string FontRegistry::Find(const std::wstring& face_name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (face_name.empty()) return first_;
  auto it = faces_.find(Fold(face_name));
  return it == faces_.end() ? std::string() : it->second;
}

}  // namespace platform
