#include "client/world/info_json_maker.h"

#include <algorithm>
#include <array>
#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "client/world/model_database.h"
#include "client/world/model_file_names.h"
#include "client/world/no_follow_files.h"
#include "common/character_info_json.h"
#include "common/json_reader.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/model/model_file.h"
#include "platform/model/model_kit.h"

namespace {

namespace fs = std::filesystem;

constexpr char kModelsFolder[] = "resources/models";

// The PMD header as the generator reads it: the signature and version (7 bytes, not read), the
// model name (20 bytes, NUL-padded) and the comment (256 bytes, of which the last is not read).
constexpr size_t kHeaderSize = 282;
constexpr size_t kNameOffset = 7;
constexpr size_t kNameSize = 20;
constexpr size_t kCommentOffset = 27;

const std::wstring kAuthorMarker = L"モデリング";
constexpr wchar_t kFullWidthColon = L'\uFF1A';
const std::wstring kUnknownAuthor = L"Unknown";
constexpr size_t kMaxAuthorLength = 255;
// The largest PMD file whose height is measured.
constexpr size_t kMaxModelFileSize = 256u << 20;

// A new folder's name stays below this many bytes, leaving room for " (999)" within the
// 255 bytes that a file name may have.
constexpr size_t kMaxFolderNameBytes = 240;
constexpr int kMaxFolderNumber = 999;

using no_follow::FileError;

// Text of a file or peer, safe for a log line.
std::string LogText(const std::string& text) { return EscapeLogText(text); }

// ---- PMD header, author and height ----

struct PmdHeader {
  std::string name;     // UTF-8
  std::string comment;  // UTF-8
};

// One header field as text: cut at its first NUL, every CR LF pair read as one LF.
std::string HeaderText(std::string_view raw) {
  raw = raw.substr(0, raw.find('\0'));
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    bytes += raw[i];
  }
  // CR and LF are never the second byte of a CP932 character, so the pairs can go first.
  return unicode::Cp932ToUtf8(bytes);
}

// Bytes that a short file does not have count as NUL. Nothing when the file cannot be read.
std::optional<PmdHeader> ReadPmdHeader(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<char, kHeaderSize> bytes{};
  in.read(bytes.data(), bytes.size());
  if (in.bad()) return std::nullopt;
  const std::string_view all(bytes.data(), bytes.size());
  return PmdHeader{HeaderText(all.substr(kNameOffset, kNameSize)),
                   HeaderText(all.substr(kCommentOffset))};
}

// The text after the first full-width colon behind "モデリング", up to a line feed, a blank or
// a '.'; "Unknown" without "モデリング", empty without a colon behind it.
std::wstring FindAuthor(const std::wstring& comment) {
  const size_t marker = comment.find(kAuthorMarker);
  if (marker == std::wstring::npos) return kUnknownAuthor;
  const size_t colon = comment.find(kFullWidthColon, marker);
  if (colon == std::wstring::npos) return {};
  const size_t begin = colon + 1;
  const size_t end = std::min(comment.find_first_of(L"\n .", begin), comment.size());
  return comment.substr(begin, std::min(end - begin, kMaxAuthorLength));
}

// A model of the kit, deleted when it goes out of scope.
class KitModel {
 public:
  explicit KitModel(int handle) : handle_(handle) {}
  ~KitModel() {
    if (handle_ != -1) platform::DeleteModel(handle_);
  }
  KitModel(const KitModel&) = delete;
  KitModel& operator=(const KitModel&) = delete;
  int handle() const { return handle_; }

 private:
  int handle_;
};

// The kit's file requests while it loads a model for its height: textures and motions do not
// change the frames, so none is read (and no link beside the model is followed).
int RefuseFile(const wchar_t* /*file_name*/, void** /*buffer*/, int* /*size*/, void* /*user*/) {
  return -1;
}
int ReleaseNothing(void* /*buffer*/, void* /*user*/) { return 0; }

// The height of the highest frame whose world position is its own local translation; 0 when
// there is none or the kit cannot load the model.
float HighestRootFrame(const fs::path& file) {
  const std::optional<std::vector<uint8_t>> image =
      platform::ReadWholeFile(file, kMaxModelFileSize);
  if (!image) {
    Logger::Error("info.json generator: the model %s cannot be read; its height is 0",
                  LogText(file.string()));
    return 0.0f;
  }
  KitModel model(platform::LoadModelFromMemory(image->data(), image->size(), RefuseFile,
                                               ReleaseNothing, nullptr));
  const int h = model.handle();
  if (h == -1) {
    Logger::Error("info.json generator: the model %s cannot be loaded (%s); its height is 0",
                  LogText(file.string()), LogText(platform::GetLastModelError()));
    return 0.0f;
  }
  // The run holds the model-database lock, so background loading is off; should it not be,
  // the load is waited for (the image lives until then).
  if (platform::IsModelLoading(h) && !platform::WaitModelLoaded(h)) {
    Logger::Error("info.json generator: the model %s cannot be loaded (%s); its height is 0",
                  LogText(file.string()), LogText(platform::GetModelLoadError(h)));
    return 0.0f;
  }
  const int frames = std::max(0, platform::GetFrameCount(h));
  float best = 0.0f;
  for (int j = 0; j < frames; ++j) {
    const glm::vec3 p = platform::GetFramePosition(h, j);
    const glm::mat4 local = platform::GetFrameLocalMatrix(h, j);
    if (p.y > best && p.x == local[3][0] && p.y == local[3][1] && p.z == local[3][2]) best = p.y;
  }
  return best;
}

// A fifth of the frame height, floored to tenths, in single precision.
float Height(float highest_frame) { return std::floor(2.0f * highest_frame) / 10.0f; }

// ---- folder names ----

// author + "式" + model as one path component: separators and control characters become '_',
// the name is cut (at a character) to kMaxFolderNameBytes, and it is never "", "." or "..".
std::string FolderBaseName(const std::wstring& author, const std::wstring& model) {
  std::string out;
  for (wchar_t c : author + std::wstring(character_info_json::kAuthorSuffix) + model) {
    if (c == L'/' || c == L'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = L'_';
    const std::string one = unicode::Utf16ToUtf8(std::wstring_view(&c, 1));
    if (out.size() + one.size() > kMaxFolderNameBytes) break;
    out += one;
  }
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

std::string NumberedName(const std::string& base, int number) {
  return number == 1 ? base : base + " (" + std::to_string(number) + ")";
}

// The folder models/name, checked to be a direct child of the models folder.
fs::path ChildFolder(const fs::path& models, const std::string& name) {
  const fs::path child = models / name;
  if (name.find('/') != std::string::npos || name == "." || name == ".." || name.empty() ||
      child.parent_path() != models) {
    throw FileError("the folder name " + name + " is no single name");
  }
  return child;
}

// A new, empty folder models/base, models/"base (2)", ... whichever is free first.
fs::path MakeNewFolder(const fs::path& models, const std::string& base) {
  for (int n = 1; n <= kMaxFolderNumber; ++n) {
    const fs::path folder = ChildFolder(models, NumberedName(base, n));
    if (no_follow::CreateFolder(folder)) return folder;
  }
  throw FileError("no free folder name for " + base);
}

// ---- one candidate folder ----

struct ModelPlan {
  fs::path pmd;             // file name inside the candidate
  std::string model_name;   // UTF-8
  std::string info_json;    // the text to write
  std::string folder_name;  // the new folder's name before numbering
};

ModelPlan PlanModel(const fs::path& folder, const fs::path& pmd) {
  const fs::path file = folder / pmd;
  const std::optional<PmdHeader> header = ReadPmdHeader(file);
  if (!header) throw FileError("cannot read " + file.string());
  const std::wstring model = unicode::Utf8ToUtf16(header->name);
  const std::wstring author = FindAuthor(unicode::Utf8ToUtf16(header->comment));
  ModelPlan plan;
  plan.pmd = pmd;
  plan.model_name =
      character_info_json::ModelName(unicode::Utf16ToUtf8(model), unicode::Utf16ToUtf8(author));
  plan.info_json = character_info_json::Text(plan.model_name, Height(HighestRootFrame(file)));
  plan.folder_name = FolderBaseName(author, model);
  return plan;
}

// Writes folder/info.json, which must not exist yet, and reads it back: the same bytes, a JSON
// object with the model's name. Whatever it created is gone again when it throws.
void WriteInfoJson(const fs::path& folder, const ModelPlan& plan) {
  const fs::path path = folder / "info.json";
  no_follow::WriteNewFile(path, plan.info_json);
  std::error_code ec;
  try {
    std::ifstream in(path, std::ios::binary);
    const std::string back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) throw FileError("cannot read back " + path.string());
    if (back != plan.info_json) throw FileError(path.string() + " reads back different");
    boost::property_tree::ptree tree;
    ReadJson(back, tree, path.string());
    if (tree.get<std::string>("name", "") != plan.model_name) {
      throw FileError(path.string() + " reads back with another name");
    }
  } catch (const boost::property_tree::ptree_error& e) {
    fs::remove(path, ec);
    throw FileError(path.string() + " does not parse: " + e.what());
  } catch (...) {
    fs::remove(path, ec);
    throw;
  }
}

// One PMD file: the candidate becomes its new folder as a whole. False when it could not be
// renamed (nothing changed then); throws when the info.json failed (the candidate is back).
bool MoveWhole(const fs::path& models, const fs::path& old_folder, const ModelPlan& plan) {
  fs::path folder;
  if (old_folder.filename().string() == plan.folder_name) {
    folder = old_folder;  // already named after its model: described in place
  } else {
    try {
      for (int n = 1; n <= kMaxFolderNumber && folder.empty(); ++n) {
        const fs::path target = ChildFolder(models, NumberedName(plan.folder_name, n));
        if (no_follow::RenameNoReplace(old_folder, target)) folder = target;
      }
    } catch (const FileError& e) {
      Logger::Error("info.json generator: %s; copying instead", LogText(e.what()));
    }
    if (folder.empty()) return false;
  }
  try {
    WriteInfoJson(folder, plan);
  } catch (...) {
    if (folder != old_folder) {
      bool back = false;
      try {
        back = no_follow::RenameNoReplace(folder, old_folder);
      } catch (const FileError&) {
      }
      if (!back) {
        Logger::Error("info.json generator: %s cannot get its old name back",
                      LogText(folder.string()));
      }
    }
    throw;
  }
  return true;
}

// Removes the candidate once everything in it was copied and verified: its PMD files first (so
// that a folder left half-removed is no candidate any more), then the other entries, contents
// before their folders, then the folder. Only listed entries are removed: a folder that holds
// anything else stays.
void RemoveCopied(const fs::path& old_folder, const std::vector<no_follow::TreeEntry>& entries,
                  const std::vector<ModelPlan>& plans) {
  std::error_code ec;
  std::vector<fs::path> order;
  for (const ModelPlan& plan : plans) order.push_back(plan.pmd);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const bool is_plan_pmd = std::any_of(plans.begin(), plans.end(),
                                         [&](const ModelPlan& p) { return p.pmd == it->relative; });
    if (!is_plan_pmd) order.push_back(it->relative);
  }
  for (const fs::path& relative : order) {
    if (!fs::remove(old_folder / relative, ec) || ec) {
      Logger::Error("info.json generator: %s stays (%s)", LogText((old_folder / relative).string()),
                    LogText(ec ? ec.message() : "gone"));
      return;
    }
  }
  if (!fs::remove(old_folder, ec) || ec) {
    Logger::Error("info.json generator: the folder %s stays (%s)", LogText(old_folder.string()),
                  LogText(ec ? ec.message() : "gone"));
  }
}

// The bytes of the regular files among the entries.
std::uintmax_t RegularBytes(const fs::path& root, const std::vector<no_follow::TreeEntry>& entries) {
  std::uintmax_t bytes = 0;
  for (const no_follow::TreeEntry& entry : entries) {
    if (entry.type != fs::file_type::regular) continue;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(root / entry.relative, ec);
    if (ec) throw FileError("cannot read the size of " + (root / entry.relative).string());
    bytes += size;
  }
  return bytes;
}

// A regular file that an earlier new folder holds a copy of: a hard link to that copy, which
// costs no disk; where the file system has none, a copy counted against `copied`.
void LinkOrCopy(const fs::path& from, const fs::path& first_copy, const fs::path& to, std::uintmax_t size,
                std::uintmax_t& copied) {
  std::error_code ec;
  fs::create_hard_link(first_copy, to, ec);
  if (!ec) {
    if (!no_follow::SameContents(from, to)) throw FileError("the link " + to.string() + " differs");
    return;
  }
  copied += size;
  if (copied > kMaxInfoJsonCopyBytes) {
    throw FileError("its files would take more than " + std::to_string(kMaxInfoJsonCopyBytes) +
                    " bytes to copy apart");
  }
  no_follow::CopyEntry(from, to, fs::file_type::regular);
}

// Several PMD files (or a candidate that could not be renamed): a new folder per PMD file with
// that file and every other entry but the other PMD files. Each regular file is copied once,
// into the first new folder that takes it; the later ones get hard links to that copy. All or
// nothing.
void CopyApart(const fs::path& models, const fs::path& old_folder,
               const std::vector<ModelPlan>& plans) {
  const std::vector<no_follow::TreeEntry> entries = no_follow::ListTree(old_folder);
  // Past the bound nothing is copied at all.
  std::uintmax_t copied = RegularBytes(old_folder, entries);
  if (copied > kMaxInfoJsonCopyBytes) {
    throw FileError("its files would take more than " + std::to_string(kMaxInfoJsonCopyBytes) +
                    " bytes to copy apart");
  }
  std::map<fs::path, fs::path> first_copies;  // by the entry's path in the candidate
  std::vector<fs::path> made;
  try {
    for (const ModelPlan& plan : plans) {
      const fs::path folder = MakeNewFolder(models, plan.folder_name);
      made.push_back(folder);
      for (const no_follow::TreeEntry& entry : entries) {
        const bool other_pmd = entry.relative != plan.pmd &&
                               std::any_of(plans.begin(), plans.end(), [&](const ModelPlan& p) {
                                 return p.pmd == entry.relative;
                               });
        if (other_pmd) continue;
        const fs::path from = old_folder / entry.relative;
        const fs::path to = folder / entry.relative;
        const auto first = first_copies.find(entry.relative);
        if (entry.type == fs::file_type::regular && first != first_copies.end()) {
          std::error_code ec;
          LinkOrCopy(from, first->second, to, fs::file_size(from, ec), copied);
          continue;
        }
        no_follow::CopyEntry(from, to, entry.type);
        if (entry.type == fs::file_type::regular) first_copies.emplace(entry.relative, to);
      }
      WriteInfoJson(folder, plan);
    }
  } catch (...) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if (!no_follow::RemoveDirectoryTree(*it)) {
        Logger::Error("info.json generator: the unfinished folder %s stays", LogText(it->string()));
      }
    }
    throw;
  }
  RemoveCopied(old_folder, entries, plans);
}

// The PMD files of a candidate folder in listing order; empty when the folder is no candidate.
std::vector<fs::path> CandidatePmdFiles(const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (name.empty() || name == "." || name == ".." || name == ".svn") return {};
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return {};
  if (fs::symlink_status(folder / "info.json", ec).type() != fs::file_type::not_found) return {};
  std::vector<fs::path> pmds;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.symlink_status().type() == fs::file_type::regular &&
        IsPmdFileName(entry.path().filename())) {
      pmds.push_back(entry.path().filename());
    }
  }
  return pmds;
}

void DescribeFolder(const fs::path& models, const fs::path& old_folder,
                    const std::vector<fs::path>& pmds) {
  std::vector<ModelPlan> plans;
  for (const fs::path& pmd : pmds) plans.push_back(PlanModel(old_folder, pmd));
  if (plans.size() == 1 && MoveWhole(models, old_folder, plans.front())) return;
  CopyApart(models, old_folder, plans);
}

}  // namespace

void MakeInfoJsonFiles() {
  std::lock_guard lock(ModelDatabase::GetLock());
  try {
    const fs::path models = fs::current_path() / kModelsFolder;
    std::error_code ec;
    if (fs::symlink_status(models, ec).type() == fs::file_type::not_found) return;
    // The listing is taken first: the run adds and removes entries of this folder.
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(models)) {
      names.push_back(entry.path().filename());
    }
    for (const fs::path& name : names) {
      try {
        const fs::path folder = models / name;
        const std::vector<fs::path> pmds = CandidatePmdFiles(folder);
        if (!pmds.empty()) DescribeFolder(models, folder, pmds);
      } catch (const std::exception& e) {
        Logger::Error("info.json generator: the folder %s stays as it was: %s",
                      LogText(name.string()), LogText(e.what()));
      }
    }
  } catch (const std::exception& e) {
    Logger::Error("info.json generator: %s", LogText(e.what()));
  }
}
