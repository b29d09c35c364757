#include "client/world/model_handle.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "client/world/model_database.h"
#include "client/world/model_file_paths.h"
#include "client/world/model_loader.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/model/model_kit.h"

using boost::property_tree::ptree;

namespace {

std::atomic<void (*)()> before_loading_check{nullptr};

}  // namespace

ReadFuncData::ReadFuncData(const ptree& info) {
  const std::string model_path = info.get<std::string>("modelpath", "");
  folder = unicode::Utf8ToUtf16(std::filesystem::path(model_path).parent_path().string());
  const auto entries = info.get_child_optional("character.motions");
  if (!entries) return;
  for (const auto& [key, value] : *entries) {
    std::string file = value.data();
    if (!modelfiles::IsMotionFileName(file)) {
      Logger::Error("motion \"%s\" of %s refused: \"%s\" is no file name inside the model's or the "
                    "motions folder",
                    EscapeLogText(key), EscapeLogText(unicode::Utf16ToUtf8(folder)), EscapeLogText(file));
      file.clear();
    }
    motions.emplace_back(key, std::move(file));
  }
}

ModelHandle::KitModel::~KitModel() {
  if (owns && handle != -1) platform::DeleteModel(handle);
}

ModelHandle::ModelHandle() = default;

ModelHandle::ModelHandle(int handle, std::shared_ptr<ReadFuncData> request,
                         std::shared_ptr<const ptree> info, bool async, bool owns)
    : model_(std::make_shared<KitModel>(handle, owns)),
      request_(std::move(request)),
      info_(std::move(info)),
      async_(async) {
  if (info_) name_ = info_->get<std::string>("name", "");
}

int ModelHandle::GetHandle() const { return model_ ? model_->handle : -1; }

const ptree& ModelHandle::GetInfo() const {
  static const ptree empty;
  return info_ ? *info_ : empty;
}

void ModelHandle::SetBeforeLoadingCheckForTest(void (*hook)()) { before_loading_check = hook; }

ModelHandle ModelHandle::Duplicate() const {
  std::lock_guard lock(ModelDatabase::GetLock());
  ModelHandle copy = *this;
  const int handle = GetHandle();
  if (handle == -1) return copy;
  if (const auto hook = before_loading_check.load()) hook();
  if (platform::IsModelLoading(handle)) {
    copy.async_ = true;  // shares the loading model until FinishLoad
    return copy;
  }
  // The load is done, however late it ended: its motions are named before the kit duplicate
  // copies the names.
  ModelLoader::Instance().NameLoadedMotions();
  copy.model_ = std::make_shared<KitModel>(platform::DuplicateModel(handle), true);
  copy.async_ = false;
  return copy;
}

bool ModelHandle::FinishLoad() {
  if (!async_) return true;
  std::lock_guard lock(ModelDatabase::GetLock());
  const int handle = GetHandle();
  if (platform::IsModelLoading(handle)) return false;
  ModelLoader::Instance().NameLoadedMotions();
  model_ = std::make_shared<KitModel>(handle == -1 ? -1 : platform::DuplicateModel(handle), true);
  async_ = false;
  return true;
}
