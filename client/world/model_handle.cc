#include "client/world/model_handle.h"

#include <filesystem>

#include "client/world/model_file_paths.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/model/model_kit.h"

using boost::property_tree::ptree;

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
  anim_of.assign(motions.size(), -1);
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
