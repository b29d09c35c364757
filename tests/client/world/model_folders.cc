/*
 * Builds a scratch resources tree for each model-database test and fills it with model folders.
 * SetUp creates the models, motions and textures folders under a temporary folder and makes it the
 * working directory, so every relative path below lands there. TearDown goes back to the earlier
 * directory before the temporary folder is dropped. ListingOrder reports the folders in the order
 * that directory iteration gives them.
 */
#include "tests/client/world/model_folders.h"

#include "tests/support/files.h"
#include "tests/support/logs.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace modelstest {

fs::path GeneratedResource(const std::string& relative) {
  return fs::path(QQO_TEST_RESOURCES) / relative;
}

void ModelFolderTest::SetUp() {
  LogText();  // places this process's log before the working folder changes
  previous_ = fs::current_path();
  root_ = temp_.emplace("qqo_models").path();
  for (const char* sub : {"resources/models", "resources/motions", "resources/textures"}) {
    fs::create_directories(root_ / sub);
  }
  fs::current_path(root_);
}

void ModelFolderTest::TearDown() {
  fs::current_path(previous_);
  // Run after the change of directory, so the folder removed here is not the current one.
  temp_.reset();
}

fs::path ModelFolderTest::Folder(const std::string& folder) {
  return fs::path("resources/models") / folder;
}

void ModelFolderTest::AddFolder(const std::string& folder, const std::string& info_json,
                                const std::vector<std::string>& files) {
  fs::create_directories(Folder(folder));
  WriteFile(Folder(folder) / "info.json", info_json);
  for (const std::string& file : files) WriteFile(Folder(folder) / file, "");
}

void ModelFolderTest::AddCharacter(const std::string& folder, const std::string& name,
                                   const std::string& motions) {
  fs::create_directories(Folder(folder));
  WriteFile(Folder(folder) / "info.json",
            "{\"name\": \"" + name + "\", \"character\": {\"height\": 1.6, \"motions\": " + motions + "}}");
  // copy_file without options fails when the target exists, so each folder gets AddCharacter at
  // most once.
  fs::copy_file(GeneratedResource(kCharacterFolder + "/" + kCharacterFile), Folder(folder) / kCharacterFile);
  fs::copy_file(GeneratedResource(kCharacterFolder + "/eye.tga"), Folder(folder) / "eye.tga");
}

void ModelFolderTest::AddSharedMotions() {
  for (const char* file : {"basic_stand.vmd", "basic_walk.vmd", "basic_run.vmd"}) {
    // Overwriting lets this be called more than once in a test.
    fs::copy_file(GeneratedResource(std::string("motions/") + file),
                  fs::path("resources/motions") / file, fs::copy_options::overwrite_existing);
  }
}

std::vector<std::string> ModelFolderTest::ListingOrder() {
  std::vector<std::string> folders;
  // directory_iterator gives no set order, so tests take "first" from this list and do not sort
  // it.
  for (const auto& entry : fs::directory_iterator("resources/models")) {
    folders.push_back(entry.path().filename().string());
  }
  return folders;
}

void ModelFolderTest::WriteFile(const fs::path& path, const std::string& text) { ::WriteFile(path, text); }

std::string ModelFolderTest::ReadText(const fs::path& path) { return ReadWholeFile(path); }

}  // namespace modelstest
