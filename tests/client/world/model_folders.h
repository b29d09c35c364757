#pragma once
// A temporary working directory with ./resources/{models,motions,textures} for the model
// database and loader, and helpers that make model folders in it. The database and the loader
// are process-wide and keep their loads and resolutions for the run, so every test uses folder
// and model names of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace modelstest {

namespace fs = std::filesystem;

// The generated resources of the runnable tree.
fs::path GeneratedResource(const std::string& relative);
inline const std::string kCharacterFolder = "models/ささめ(ほしかげ)式アンノウン";
inline const std::string kCharacterFile = "アンノウン.pmd";
// The default model name of the loader, as UTF-8.
inline const std::string kDefaultName = "char:アンノウン:ささめ(ほしかげ)式";

class ModelFolderTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ./resources/models/<folder>
  static fs::path Folder(const std::string& folder);
  // A folder with an info.json of the given text and the given files (empty contents).
  static void AddFolder(const std::string& folder, const std::string& info_json,
                        const std::vector<std::string>& files = {"m.pmd"});
  // A folder with the generated character (PMD and its texture) named `name`, whose
  // character.motions is the JSON object text `motions`.
  static void AddCharacter(const std::string& folder, const std::string& name,
                           const std::string& motions = "{}");
  // The generated stand, walk and run motions in ./resources/motions.
  static void AddSharedMotions();
  // The folders of ./resources/models in listing order.
  static std::vector<std::string> ListingOrder();
  static void WriteFile(const fs::path& path, const std::string& text);
  static std::string ReadText(const fs::path& path);

  fs::path root_;

 private:
  std::optional<TempDir> temp_;
  fs::path previous_;
};

}  // namespace modelstest
