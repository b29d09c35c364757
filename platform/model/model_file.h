#pragma once
// Reading a whole model: the model file (PMD, PMX or X in any of its forms, told apart by their
// signatures; MV1 is not read) and the files it needs besides itself. Those come through a request
// function, in a fixed order: for PMD and PMX models first the motions by numbered names
// (base + "000L.vmd", then base + "000.vmd", then the next number, until a number finds
// neither), then every texture that the materials name, in the model's texture order.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/model/model_data.h"
#include "platform/model/motion.h"

namespace platform {

// The largest texture or motion file a load takes (also what a read callback may hand over).
inline constexpr size_t kMaxResourceFileSize = 64u << 20;
// Motion numbers run from 000 to 999.
inline constexpr int kMaxNumberedMotions = 1000;

ModelFormat DetectModelFormat(std::span<const uint8_t> file);
// By the file name's extension (.pmd, .pmx, .x, .mv1 in any case), kUnknown otherwise.
ModelFormat FormatOfFileName(const std::filesystem::path& path);

// Parses a model image of any readable format. Throws ModelFormatError, also for MV1.
ModelData ParseModel(std::span<const uint8_t> file);

// A request for a file that the model needs, by the name the model uses (UTF-8, '/'
// separators): its bytes, or nothing when there is no such file.
using FileRequest = std::function<std::optional<std::vector<uint8_t>>(const std::string& name)>;

// The name a texture is requested by, or nothing when it is never requested. An absolute name
// (a path of the machine the model was made on: "C:/models/floor.tga", "//server/share/x.tga",
// "/home/a/x.tga") is asked for by its last part, so it is looked for beside the model; a
// relative name as it stands, unless it climbs out of the model's folder ("..") or holds a ':'.
// Backslashes count as '/'.
std::optional<std::string> TextureRequestName(std::string_view name);

struct LoadedMotion {
  std::string name;  // empty until named
  std::shared_ptr<const Motion> motion;
};

struct LoadedModel {
  std::shared_ptr<const ModelData> data;
  std::vector<LoadedMotion> motions;  // in number order
};

// Parses the image and asks for its motions and textures. A motion that is found but cannot be
// read takes its number as an empty motion (so the numbers stay in step) and logs an error; a
// texture that is not found stays without an image. Textures are requested by
// TextureRequestName. Throws ModelFormatError.
LoadedModel LoadModelImage(std::span<const uint8_t> image, const FileRequest& request,
                           const std::string& motion_base = "model");

// Reads a model file from disk: textures are looked for beside the model (a name that differs
// only in case also matches), then in ./resources/textures; motions beside the model, numbered
// after the file's stem. Throws ModelFormatError (a missing file included).
LoadedModel LoadModelFile(const std::filesystem::path& path);

// The whole file, or nothing when it cannot be read or is larger than max_size.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  size_t max_size);

// Motions by themselves.
Motion LoadMotionFile(const std::filesystem::path& path);

}  // namespace platform
