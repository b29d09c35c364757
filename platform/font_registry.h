#pragma once
// Face names of the font files the program registered (the stand-in of a private font
// resource): "UmePlus P Gothic" -> resources/fonts/umeplus-p-gothic.ttf. Any thread.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class FontRegistry {
 public:
  static FontRegistry& Instance();

  // Reads the family names of a font file and registers each. false when it is not a font.
  bool RegisterFile(const std::string& path);
  void RegisterFace(const std::wstring& face_name, const std::string& path);
  // The file of a face (names compare without regard to ASCII case); empty when none. An empty
  // name gives the first registered file.
  std::string Find(const std::wstring& face_name) const;

  // The family names a font file declares (FreeType's family name and the names table).
  static std::vector<std::wstring> ReadFamilyNames(const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::map<std::wstring, std::string> faces_;  // lower-cased name -> path
  std::string first_;
};

}  // namespace platform
