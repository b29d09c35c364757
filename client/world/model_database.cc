#include "client/world/model_database.h"

#include <filesystem>
#include <mutex>

#include "client/world/model_file_names.h"
#include "client/world/model_name.h"
#include "common/json_fields.h"
#include "common/logger.h"
#include "common/unicode.h"

namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;

const char kModelsFolder[] = "./resources/models";

// The fields of info.json that the client reads (the loader, the stage and the characters); the
// database keeps these and nothing else of a file.
const JsonFields kText;
const JsonFields kStartPoint{{{"x", &kText}, {"y", &kText}, {"z", &kText}}};
const JsonFields kStartPoints{{}, &kStartPoint};
const JsonFields kMotions{{}, &kText};
const JsonFields kCharacter{{{"height", &kText}, {"shadow_size", &kText}, {"motions", &kMotions}}};
const JsonFields kStage{{{"start_points", &kStartPoints}, {"skydome", &kText}}};
const JsonFields kInfoFields{{{"name", &kText},
                              {"scale", &kText},
                              {"min_height", &kText},
                              {"character", &kCharacter},
                              {"stage", &kStage}}};

// The first regular file of a folder, in listing order, that is a model file; empty when none.
fs::path FindModelFile(const fs::path& folder) {
  for (fs::directory_iterator it(folder), end; it != end; ++it) {
    if (it->is_regular_file() && IsModelFileName(it->path().filename())) {
      return it->path().filename();
    }
  }
  return {};
}

// A refused name as a log line shows it: at most its first kShownNameBytes bytes.
constexpr size_t kShownNameBytes = 200;
std::string ShownName(const std::string& name) {
  if (name.size() <= kShownNameBytes) return name;
  return name.substr(0, kShownNameBytes) + "... (" + std::to_string(name.size()) + " bytes)";
}

}  // namespace

ModelDatabase& ModelDatabase::Instance() {
  // Lives until the process ends: handles and the kit's loading thread may outlive main.
  static ModelDatabase* const instance = new ModelDatabase;
  return *instance;
}

FairRecursiveMutex& ModelDatabase::GetLock() {
  static FairRecursiveMutex* const lock = new FairRecursiveMutex;
  return *lock;
}

void ModelDatabase::Clear() {
  std::lock_guard lock(GetLock());
  tree_ = ptree();
  names_.clear();
}

void ModelDatabase::Build() {
  std::lock_guard lock(GetLock());
  Clear();
  std::map<std::string, std::string> logged_before;
  logged_before.swap(folder_errors_);
  try {
    const fs::path root(kModelsFolder);
    if (!fs::is_directory(root)) return;
    for (fs::directory_iterator it(root), end; it != end; ++it) {
      if (!it->is_directory()) continue;
      if (!fs::exists(it->path() / "info.json")) continue;
      AddFolder(it->path().filename().string(), logged_before);
    }
  } catch (const fs::filesystem_error& e) {
    Logger::Error("%s", EscapeLogText(e.what()));
  }
}

void ModelDatabase::SkipFolder(const std::string& folder, const std::string& why,
                               const std::map<std::string, std::string>& logged_before) {
  folder_errors_[folder] = why;
  const auto before = logged_before.find(folder);
  if (before == logged_before.end() || before->second != why) Logger::Error("%s", EscapeLogText(why));
}

// Throws fs::filesystem_error for a listing that fails; a bad info.json only skips the folder.
void ModelDatabase::AddFolder(const std::string& folder_name,
                              const std::map<std::string, std::string>& logged_before) {
  const fs::path folder = fs::path(kModelsFolder) / folder_name;
  const fs::path model_file = FindModelFile(folder);
  if (model_file.empty()) return;

  ptree info;
  try {
    ReadJsonFileFields(folder / "info.json", kInfoFields, kMaxModelInfoValues, info);
  } catch (const boost::property_tree::ptree_error& e) {
    SkipFolder(folder.string(), e.what(), logged_before);
    return;
  }
  const std::string name = info.get<std::string>("name", "");
  info.put("modelpath", (folder / model_file).string());
  if (name.empty()) return;

  if (const char* why = modelname::WhyNotStorable(name)) {
    SkipFolder(folder.string(),
               "the model name of " + folder.string() + " is refused (" + why + "): " + ShownName(name),
               logged_before);
    return;
  }
  const std::vector<std::string> components = modelname::Split(name);
  names_.push_back(name);
  ptree* node = &tree_;
  for (const std::string& component : components) {
    auto found = node->find(component);
    node = found == node->not_found() ? &node->push_back(ptree::value_type(component, ptree()))->second
                                      : &found->second;
  }
  auto found = node->find(modelname::kInfoKey);
  if (found == node->not_found()) {
    node->push_back(ptree::value_type(modelname::kInfoKey, std::move(info)));
  } else {
    found->second = std::move(info);
  }
}

const ptree* ModelDatabase::FindInfo(const std::vector<std::string>& components) const {
  if (!modelname::IsStorable(components)) return nullptr;
  const ptree* node = &tree_;
  for (const std::string& component : components) {
    const auto found = node->find(component);
    if (found == node->not_found()) return nullptr;
    node = &found->second;
  }
  const auto info = node->find(modelname::kInfoKey);
  if (info == node->not_found() || info->second.empty()) return nullptr;
  return &info->second;
}

std::wstring ModelDatabase::ResolveName(const std::wstring& name) {
  std::lock_guard lock(GetLock());
  if (tree_.empty()) Build();

  const auto cached = resolved_.find(name);
  if (cached != resolved_.end()) {
    // A model that a rebuild dropped no longer counts: the name resolves again below.
    if (FindInfo(modelname::Split(unicode::Utf16ToUtf8(cached->second)))) return cached->second;
    resolved_.erase(cached);
  }

  const std::string utf8 = unicode::Utf16ToUtf8(name);
  if (modelname::HasTooManyComponents(utf8)) return {};
  std::vector<std::string> path = modelname::Split(utf8);
  if (!modelname::IsStorable(path)) return {};
  const ptree* node = &tree_;
  for (const std::string& component : path) {
    const auto found = node->find(component);
    if (found == node->not_found()) return {};
    node = &found->second;
  }
  while (true) {
    if (node->empty()) return {};
    const auto info = node->find(modelname::kInfoKey);
    if (info != node->not_found() && !info->second.empty()) {
      const std::wstring full = unicode::Utf8ToUtf16(modelname::Join(path));
      resolved_[name] = full;
      return full;
    }
    // Down to the first model below, never into an info tree.
    auto child = node->begin();
    while (child != node->end() && child->first == modelname::kInfoKey) ++child;
    if (child == node->end()) return {};
    path.push_back(child->first);
    node = &child->second;
  }
}

std::vector<std::string> ModelDatabase::GetNames() {
  std::lock_guard lock(GetLock());
  return names_;
}

std::optional<ptree> ModelDatabase::GetInfo(const std::wstring& full_name) {
  std::lock_guard lock(GetLock());
  const std::string utf8 = unicode::Utf16ToUtf8(full_name);
  if (modelname::HasTooManyComponents(utf8)) return std::nullopt;
  const ptree* info = FindInfo(modelname::Split(utf8));
  if (!info) return std::nullopt;
  return *info;
}
