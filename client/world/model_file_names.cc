#include "client/world/model_file_names.h"

#include <string>

ModelFileKind GetModelFileKind(const std::filesystem::path& file_name) {
  const std::string ext = file_name.extension().string();
  if (ext == ".mv1") return ModelFileKind::kMv1;
  if (ext == ".x") return ModelFileKind::kX;
  if (ext == ".pmd") return ModelFileKind::kPmd;
  if (ext == ".pmx") return ModelFileKind::kPmx;
  return ModelFileKind::kNone;
}
