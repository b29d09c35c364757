#pragma once
// The one rule for which file names are model files, shared by the model database and the
// info.json generator. Extensions are compared case-sensitively: "MODEL.PMD" is no model file.
#include <filesystem>

enum class ModelFileKind { kNone, kMv1, kX, kPmd, kPmx };

// The kind of a model file by its name's extension (".mv1", ".x", ".pmd", ".pmx").
ModelFileKind GetModelFileKind(const std::filesystem::path& file_name);
inline bool IsModelFileName(const std::filesystem::path& file_name) {
  return GetModelFileKind(file_name) != ModelFileKind::kNone;
}
inline bool IsPmdFileName(const std::filesystem::path& file_name) {
  return GetModelFileKind(file_name) == ModelFileKind::kPmd;
}
