#include "client/world/model_loader.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "client/world/model_database.h"
#include "client/world/model_file_paths.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/image_size.h"
#include "platform/model/model_kit.h"
#include "platform/texture_decode.h"

namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;

const char kMotionsFolder[] = "./resources/motions";
const char kTexturesFolder[] = "./resources/textures";

std::atomic<float> edge_size{1.0f};
std::atomic<void (*)()> before_loading_check{nullptr};

}  // namespace

ModelLoader& ModelLoader::Instance() {
  // Lives until the process ends: the kit's loading thread may still use a load's ReadFuncData.
  static ModelLoader* const instance = new ModelLoader;
  return *instance;
}

void ModelLoader::SetEdgeSize(float size) { edge_size = size; }
float ModelLoader::GetEdgeSize() { return edge_size; }

bool ModelLoader::Find(const std::wstring& name, ptree& info, std::wstring& path) {
  ModelDatabase& database = ModelDatabase::Instance();
  const std::wstring full = database.ResolveName(name);
  if (full.empty()) return false;
  auto found = database.GetInfo(full);
  if (!found) return false;
  path = unicode::Utf8ToUtf16(found->get<std::string>("modelpath", ""));
  info = std::move(*found);
  return !path.empty();
}

ModelHandle ModelLoader::LoadByName(const std::wstring& name, bool async, ModelRole role) {
  std::lock_guard lock(ModelDatabase::GetLock());
  NameLoadedMotions();
  ptree info;
  std::wstring path;
  if (!Find(name, info, path) &&
      !(role == ModelRole::kCharacter && Find(kDefaultModelName, info, path))) {
    return ModelHandle();
  }
  const auto loaded = loaded_.find(path);
  if (loaded == loaded_.end()) return LoadOnce(info, path, async);
  const int handle = loaded->second.GetHandle();
  if (!async && platform::IsModelLoading(handle)) {
    platform::WaitModelLoaded(handle);
    NameLoadedMotions();
  }
  return Duplicate(loaded->second);
}

ModelHandle ModelLoader::LoadOnce(const ptree& info, const std::wstring& path, bool async) {
  auto request = std::make_shared<ReadFuncData>(info);
  int handle = -1;
  void* image = nullptr;
  int size = 0;
  if (ReadFile(path, &image, &size, kMaxModelFileSize) != 0) {
    Logger::Error("the model file %s cannot be read", EscapeLogText(unicode::Utf16ToUtf8(path)));
  } else {
    // The kit reads the image while it loads in the background: the request keeps it.
    request->image.reset(static_cast<unsigned char*>(image));
    if (async) platform::SetBackgroundModelLoading(true);
    handle = platform::LoadModelFromMemory(image, static_cast<size_t>(size), &OnReadRequest,
                                           &OnReleaseFile, request.get());
    if (async) platform::SetBackgroundModelLoading(false);
    if (handle == -1) {
      Logger::Error("the model file %s cannot be loaded: %s",
                    EscapeLogText(unicode::Utf16ToUtf8(path)), EscapeLogText(platform::GetLastModelError()));
    } else if (async) {
      pending_.push_back(path);
    } else if (RefuseIfPastBounds(*request, handle, path)) {
      handle = -1;
    } else {
      NameMotions(*request, handle);
    }
    if (!async || handle == -1) request->image.reset();
  }
  const ModelHandle original(handle, request, std::make_shared<const ptree>(info),
                             async && handle != -1, /*owns=*/false);
  loaded_.emplace(path, original);
  return Duplicate(original);
}

void ModelLoader::NameLoadedMotions() {
  std::lock_guard lock(ModelDatabase::GetLock());
  for (auto it = pending_.begin(); it != pending_.end();) {
    const ModelHandle& original = loaded_.at(*it);
    if (platform::IsModelLoading(original.GetHandle())) {
      ++it;
      continue;
    }
    original.GetRequest()->image.reset();
    if (RefuseIfPastBounds(*original.GetRequest(), original.GetHandle(), *it)) {
      // The records that wait for it find no model; later loads get none either.
      loaded_.at(*it) = ModelHandle();
    } else {
      NameMotions(*original.GetRequest(), original.GetHandle());
    }
    it = pending_.erase(it);
  }
}

void ModelLoader::SetBeforeLoadingCheckForTest(void (*hook)()) { before_loading_check = hook; }

ModelHandle ModelLoader::Duplicate(const ModelHandle& model) {
  std::lock_guard lock(ModelDatabase::GetLock());
  ModelHandle copy = model;
  const int handle = model.GetHandle();
  if (handle == -1) return copy;
  if (const auto hook = before_loading_check.load()) hook();
  if (platform::IsModelLoading(handle)) {
    copy.async_ = true;  // shares the loading model until FinishLoad
    return copy;
  }
  // The load is done, however late it ended: its motions are named before the kit duplicate
  // copies the names.
  NameLoadedMotions();
  copy.model_ = std::make_shared<ModelHandle::KitModel>(platform::DuplicateModel(handle), true);
  copy.async_ = false;
  return copy;
}

bool ModelLoader::FinishLoad(ModelHandle& model) {
  if (!model.async_) return true;
  std::lock_guard lock(ModelDatabase::GetLock());
  const int handle = model.GetHandle();
  if (platform::IsModelLoading(handle)) return false;
  NameLoadedMotions();
  model.model_ = std::make_shared<ModelHandle::KitModel>(
      handle == -1 ? -1 : platform::DuplicateModel(handle), true);
  model.async_ = false;
  return true;
}

void ModelLoader::NameMotions(const ReadFuncData& request, int handle) {
  std::lock_guard lock(ModelDatabase::GetLock());
  std::vector<bool> named(static_cast<size_t>(std::max(request.next_anim, 0)), false);
  for (size_t entry = 0; entry < request.motions.size(); ++entry) {
    const int anim = request.anim_of[entry];
    if (anim < 0 || anim >= static_cast<int>(named.size())) continue;
    const std::wstring key = unicode::Utf8ToUtf16(request.motions[entry].first);
    if (!named[anim]) {
      platform::SetMotionName(handle, anim, key);
      named[anim] = true;
    } else {
      platform::ShareMotion(handle, anim, key);
    }
  }
}

bool ModelLoader::RefuseIfPastBounds(const ReadFuncData& request, int handle, const std::wstring& path) {
  if (request.refused.empty()) return false;
  Logger::Error("the model file %s is refused: %s", EscapeLogText(unicode::Utf16ToUtf8(path)),
                EscapeLogText(request.refused));
  platform::DeleteModel(handle);
  return true;
}

void ModelLoader::ScaleEdges(int handle) {
  std::lock_guard lock(ModelDatabase::GetLock());
  const float scale = GetEdgeSize();
  const int materials = platform::GetMaterialCount(handle);
  for (int i = 0; i < materials; ++i) {
    platform::SetMaterialOutlineWidth(handle, i, platform::GetMaterialOutlineWidth(handle, i) * scale);
    platform::SetMaterialOutlineDotWidth(handle, i,
                                         platform::GetMaterialOutlineDotWidth(handle, i) * scale);
  }
}

int ModelLoader::OnReadRequest(const wchar_t* file_name, void** buffer, int* size, void* user) {
  auto* request = static_cast<ReadFuncData*>(user);
  if (!request || !file_name || !buffer || !size) return -1;
  const std::string name = unicode::Utf16ToUtf8(file_name);
  const fs::path folder(unicode::Utf16ToUtf8(request->folder));

  if (name.ends_with(".vmd") && request->current < request->motions.size()) {
    // The next motion entry that can be read; the ones that cannot are marked missing, and one
    // whose file was served before is that one's animation.
    while (request->current < request->motions.size() && request->refused.empty()) {
      const size_t entry = request->current++;
      auto& [key, file] = request->motions[entry];
      if (file.empty()) continue;
      auto path = modelfiles::FindRegularFile(folder, file);
      if (!path) path = modelfiles::FindRegularFile(kMotionsFolder, file);
      if (path) {
        if (const auto served = request->served.find(path->string()); served != request->served.end()) {
          request->anim_of[entry] = served->second;
          continue;
        }
      }
      if (path && ReadFile(unicode::Utf8ToUtf16(path->string()), buffer, size) == 0) {
        request->motion_bytes += static_cast<std::uintmax_t>(*size);
        if (request->motion_bytes > static_cast<std::uintmax_t>(kMaxMotionBytes)) {
          OnReleaseFile(*buffer, request);
          *buffer = nullptr;
          request->refused = "its motion files hold more than " + std::to_string(kMaxMotionBytes) + " bytes";
          return -1;
        }
        request->anim_of[entry] = request->next_anim++;
        request->served.emplace(path->string(), request->anim_of[entry]);
        return 0;
      }
      Logger::Error("motion \"%s\" of %s: the file \"%s\" cannot be read", EscapeLogText(key),
                    EscapeLogText(folder.string()), EscapeLogText(file));
      file.clear();
    }
    return -1;
  }

  if (!modelfiles::IsInsideName(name)) return -1;
  auto path = modelfiles::FindRegularFile(folder, name);
  if (!path) path = modelfiles::FindRegularFile(kTexturesFolder, name);
  if (!path || !request->refused.empty()) return -1;
  if (ReadFile(unicode::Utf8ToUtf16(path->string()), buffer, size) != 0) return -1;
  // What the picture costs decoded, as its header declares it: the model's pictures together
  // stay within their bound (the kit asks for each file once).
  if (SDL_RWops* rw = SDL_RWFromConstMem(*buffer, *size)) {
    const std::optional<platform::ImageSize> image = platform::ReadImageSize(rw, platform::ImageType(name));
    SDL_RWclose(rw);
    if (image) request->texture_pixels += static_cast<std::uintmax_t>(image->width * image->height);
  }
  if (request->texture_pixels > static_cast<std::uintmax_t>(kMaxTexturePixels)) {
    OnReleaseFile(*buffer, request);
    *buffer = nullptr;
    request->refused = "its pictures hold more than " + std::to_string(kMaxTexturePixels) + " pixels";
    return -1;
  }
  return 0;
}

int ModelLoader::OnReleaseFile(void* buffer, void* /*request*/) {
  delete[] static_cast<unsigned char*>(buffer);
  return 0;
}

int ModelLoader::ReadFile(const std::wstring& path, void** buffer, int* size, long long max_bytes) {
  const fs::path file(unicode::Utf16ToUtf8(path));
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return -1;
  std::ifstream in(file, std::ios::binary);
  if (!in) return -1;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0 || length > max_bytes) return -1;
  in.seekg(0, std::ios::beg);
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(length)]);
  if (length > 0 && !in.read(reinterpret_cast<char*>(bytes.get()), length)) return -1;
  *buffer = bytes.release();
  *size = static_cast<int>(length);
  return 0;
}
