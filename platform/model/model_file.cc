/*
 * Turns model bytes into ModelData by their signature and gathers the files a model names through
 * a FileRequest: first its numbered motions, then its textures, with each distinct request name
 * asked for once. LoadImage-style loading works on any source, while LoadModelFile binds the
 * request to the disk, looking beside the model and then in a resources folder. TextureRequestName
 * decides whether and by what name a texture is asked for, and ReadWholeFile performs every disk
 * read with a size cap.
 */
#include "platform/model/model_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include <boost/format.hpp>

#include "common/logger.h"
#include "platform/model/byte_reader.h"
#include "platform/model/pmd_parser.h"
#include "platform/model/pmx_parser.h"
#include "platform/model/vmd_parser.h"
#include "platform/model/x_parser.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A file shorter than the magic never matches, so memcmp never reads past its end.
bool StartsWith(std::span<const uint8_t> file, std::string_view magic) {
  return file.size() >= magic.size() && std::memcmp(file.data(), magic.data(), magic.size()) == 0;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string> TextureRequestName(std::string_view given) {
  std::string text(given);
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string_view name = text;
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  // Exporters write absolute paths of the author's machine ("C:/models/stage/floor.tga",
  // "//server/share/floor.tga", "/home/author/floor.tga"): such a name stands for its last part.
  const bool drive = name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':';
  if (drive || name.front() == '/') {
    // With a drive letter the ':' also counts as a separator, so "C:floor.tga" yields "floor.tga";
    // cut is never npos here, because the ':' at index 1 or the leading '/' is always found.
    const size_t cut = name.find_last_of(drive ? "/:" : "/");
    name = name.substr(cut + 1);
    // A name ending in a separator ("C:/models/") leaves nothing, and "." or ".." would name a
    // folder, so these are refused.
    if (name.empty() || name == "." || name == ".." || name.find(':') != std::string_view::npos) {
      return std::nullopt;
    }
    return std::string(name);
  }
  // Relative names stay inside the folders they are looked for in.
  if (name.find(':') != std::string_view::npos) return std::nullopt;
  // Tests whole components, so "tex/../../x.tga" is refused while "a..b.tga" passes.
  for (const auto& part : fs::path(name)) {
    if (part == "..") return std::nullopt;
  }
  return std::string(name);
}

namespace {

std::optional<std::vector<uint8_t>> ReadCaseless(const fs::path& folder, const std::string& name) {
  // The exact name is tried first, so files whose case matches cost no directory listing.
  if (auto exact = ReadWholeFile(folder / name, kMaxResourceFileSize)) return exact;
  // Windows models often name their files in another case than the files have.
  const fs::path wanted = folder / name;
  std::error_code ec;
  // Only the last component is matched without case; folders above it must match the disk exactly.
  // With the error_code form, a missing folder ends the loop instead of throwing.
  const fs::path dir = wanted.parent_path();
  const std::string leaf = Lower(wanted.filename().string());
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // The first lowered match wins; with two files differing only in case, directory order
    // decides.
    if (Lower(it->path().filename().string()) == leaf) {
      return ReadWholeFile(it->path(), kMaxResourceFileSize);
    }
  }
  return std::nullopt;
}

}  // namespace

ModelFormat DetectModelFormat(std::span<const uint8_t> file) {
  if (StartsWith(file, "Pmd")) return ModelFormat::kPmd;
  if (StartsWith(file, "PMX ")) return ModelFormat::kPmx;
  if (StartsWith(file, "xof ")) return ModelFormat::kX;
  if (StartsWith(file, "MV1")) return ModelFormat::kMv1;
  return ModelFormat::kUnknown;
}

ModelFormat FormatOfFileName(const fs::path& path) {
  const std::string ext = Lower(path.extension().string());
  if (ext == ".pmd") return ModelFormat::kPmd;
  if (ext == ".pmx") return ModelFormat::kPmx;
  if (ext == ".x") return ModelFormat::kX;
  if (ext == ".mv1") return ModelFormat::kMv1;
  return ModelFormat::kUnknown;
}

ModelData ParseModel(std::span<const uint8_t> file) {
  switch (DetectModelFormat(file)) {
    case ModelFormat::kPmd: return ParsePmd(file);
    case ModelFormat::kPmx: return ParsePmx(file);
    case ModelFormat::kX: return ParseX(file);
    case ModelFormat::kMv1: throw ModelFormatError("MV1 models are not supported");
    case ModelFormat::kUnknown: break;
  }
  throw ModelFormatError("unknown model format (neither PMD, PMX nor X; MV1 is not supported)");
}

LoadedModel LoadModelImage(std::span<const uint8_t> image, const FileRequest& request,
                           const std::string& motion_base) {
  auto data = std::make_shared<ModelData>(ParseModel(image));
  LoadedModel out;

  // Only PMD and PMX models get motions; X models get none.
  if (data->format == ModelFormat::kPmd || data->format == ModelFormat::kPmx) {
    for (int number = 0; number < kMaxNumberedMotions; ++number) {
      // For motion_base "model" and number 7 the base is "model007", asked for as "model007L.vmd"
      // and then "model007.vmd".
      const std::string base = (boost::format("%s%03d") % motion_base % number).str();
      std::optional<std::vector<uint8_t>> file = request(base + "L.vmd");
      std::string name = base + "L.vmd";
      if (!file) {
        file = request(base + ".vmd");
        name = base + ".vmd";
      }
      // The first number with neither file ends the search, so with 000 and 002 but no 001, 002 is
      // never read.
      if (!file) break;
      auto motion = std::make_shared<Motion>();
      // On a parse error the motion stays default-constructed and is still pushed, so motion index
      // n keeps matching file number n.
      try {
        *motion = ParseVmd(*file);
      } catch (const ModelFormatError& e) {
        Logger::Error("motion %s of a model cannot be read: %s", EscapeLogText(name),
                      EscapeLogText(e.what()));
      }
      out.motions.push_back(LoadedMotion{"", std::move(motion)});
    }
  }

  // A file that several entries name is read once, for the first of them.
  std::map<std::string, int> first_entry;
  for (size_t i = 0; i < data->textures.size(); ++i) {
    ModelTexture& texture = data->textures[i];
    const std::optional<std::string> name = TextureRequestName(texture.file_name);
    // A refused name gets no request and no same_as, stays not found, and does not enter the map.
    if (!name) {
      Logger::Error("texture name refused: %s", EscapeLogText(texture.file_name));
      continue;
    }
    // Keys are request names, so "tex\\a.tga" and "tex/a.tga" share one entry, as do "C:/x/a.tga"
    // and "a.tga".
    const auto [first, fresh] = first_entry.emplace(*name, static_cast<int>(i));
    if (!fresh) {
      texture.same_as = first->second;
      // The first entry was handled earlier in this loop, so its found flag is already final.
      texture.found = data->textures[first->second].found;
      continue;
    }
    if (auto file = request(*name)) {
      texture.image = std::move(*file);
      texture.found = true;
    }
  }
  out.data = std::move(data);
  return out;
}

LoadedModel LoadModelFile(const fs::path& path) {
  if (FormatOfFileName(path) == ModelFormat::kMv1) {
    throw ModelFormatError("MV1 models are not supported: " + path.string());
  }
  auto image = ReadWholeFile(path, kMaxModelFileSize);
  if (!image) throw ModelFormatError("cannot read the model file " + path.string());
  // A bare file name has an empty parent; "." makes the joins relative to the working directory.
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string stem = path.stem().string();
  // folder and stem are captured by reference; the lambda is only called inside LoadModelImage
  // below, while both are alive.
  FileRequest request = [&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    // Motion names are read only from the model's folder, with exact case and no resources
    // fallback.
    if (name.ends_with(".vmd") && name.starts_with(stem)) {
      return ReadWholeFile(folder / name, kMaxResourceFileSize);
    }
    if (auto beside = ReadCaseless(folder, name)) return beside;
    return ReadWholeFile(fs::path("resources") / "textures" / name, kMaxResourceFileSize);
  };
  return LoadModelImage(*image, request, stem);
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const fs::path& path, size_t max_size) {
  std::error_code ec;
  // The error_code overload turns a missing path into nothing instead of an exception, and
  // directories are refused.
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg gives -1 when the stream cannot report a position, which the negative check covers.
  if (size < 0 || static_cast<uint64_t>(size) > max_size) return std::nullopt;
  in.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // An empty file yields an empty vector rather than nothing; the read is skipped for it.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

Motion LoadMotionFile(const fs::path& path) {
  auto image = ReadWholeFile(path, kMaxModelFileSize);
  if (!image) throw ModelFormatError("cannot read the motion file " + path.string());
  return ParseVmd(*image);
}

}  // namespace platform
