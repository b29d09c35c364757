/*
 * Makes, writes, reads and chooses the prepared snapshot image. Identity builds the header from
 * the magic line, the engine's version and build id, and one SHA-256 line per library file. Write
 * adds the snapshot line and the bytes. Read checks a file against the current Identity, then its
 * size, its hash and the engine's own check. ForInstance and Hold share one process-wide Choice
 * under its mutex: the first live instance makes the choice, later ones reuse it, and the last
 * Hold to go releases it.
 */
#include "client/script/script_image.h"

#include <cryptopp/sha.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "client/script/script_libraries.h"
#include "common/logger.h"

namespace fs = std::filesystem;

namespace {

// The layout of the image: 2 holds Sugar alone (1 held the compiler too).
constexpr const char* kMagic = "QQO script image 2\n";
// The reason Read gives for an image that is not there.
constexpr const char* kMissing = "missing";

// Lowercase hex, two characters a byte: 64 characters for the 32-byte digest, the form Read parses
// with %64[0-9a-f] and compares against.
std::string Sha256Hex(const char* data, size_t size) {
  CryptoPP::SHA256 sha;
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  sha.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(data), size);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (CryptoPP::byte b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// The GNU build id of the loaded object that holds the engine's code, as hex ("none" when it has
// none): a rebuilt engine library has another, whatever its version text says.
struct BuildIdSearch {
  uintptr_t address = 0;
  std::string id;
};

// Called by dl_iterate_phdr once for each loaded object. It returns 0 to go on to the next object
// unless a PT_LOAD segment of this one contains `search->address`. Once that object is found, it
// returns 1 and the iteration stops, whether or not a build id was found.
int FindBuildId(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<BuildIdSearch*>(data);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    holds = segment.p_type == PT_LOAD && search->address >= start &&
            search->address < start + segment.p_memsz;
  }
  if (!holds) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const char* note = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
    const char* end = note + segment.p_memsz;
    while (note + sizeof(ElfW(Nhdr)) <= end) {
      const auto* header = reinterpret_cast<const ElfW(Nhdr)*>(note);
      const char* name = note + sizeof(ElfW(Nhdr));
      // Name and descriptor are each padded to four bytes: an n_namesz of 4 ("GNU" and its
      // terminator) gives (4+3)&~3 = 4, and an n_namesz of 5 would give 8.
      const char* desc = name + ((header->n_namesz + 3) & ~3u);
      const char* next = desc + ((header->n_descsz + 3) & ~3u);
      // A note that runs past the end of its segment ends the walk of that segment.
      if (next > end) break;
      if (header->n_type == NT_GNU_BUILD_ID && header->n_namesz == 4 &&
          std::string(name, 3) == "GNU") {
        static const char kHex[] = "0123456789abcdef";
        for (unsigned j = 0; j < header->n_descsz; ++j) {
          const auto b = static_cast<unsigned char>(desc[j]);
          search->id += kHex[b >> 4];
          search->id += kHex[b & 15];
        }
        return 1;
      }
      note = next;
    }
  }
  // The object holding the engine was found but has no GNU build id; `id` stays empty, and
  // EngineBuildId turns that into "none".
  return 1;
}

const std::string& EngineBuildId() {
  // Worked out once per process; the address of v8::V8::GetVersion identifies the loaded object
  // that holds the engine.
  static const std::string id = [] {
    BuildIdSearch search;
    search.address = reinterpret_cast<uintptr_t>(&v8::V8::GetVersion);
    dl_iterate_phdr(FindBuildId, &search);
    return search.id.empty() ? std::string("none") : search.id;
  }();
  return id;
}

// What ForFolder looks at to see whether the files changed since the last check.
struct FileStamp {
  bool exists = false;
  off_t size = 0;
  int64_t modified_ns = 0;
  ino_t inode = 0;
  dev_t device = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const fs::path& path) {
  struct stat st {};
  FileStamp stamp;
  // A failed stat leaves every field zero and `exists` false, so a file that is still missing
  // compares equal to its last stamp.
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.size = st.st_size;
  // Nanoseconds: a tv_sec of 2 and a tv_nsec of 5 give 2000000005.
  stamp.modified_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  stamp.inode = st.st_ino;
  stamp.device = st.st_dev;
  return stamp;
}

// The lines of two texts from the first on, until one differs: the index of that line.
size_t FirstDifferentLine(const std::string& a, const std::string& b) {
  size_t line = 0;
  // Counts the newlines of the common prefix. For "a\nb" and "a\nc" the result is 1; when one text
  // is a prefix of the other, it is the line on which the shorter one ends.
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '\n') ++line;
  }
  return line;
}

}  // namespace

ScriptImage::ScriptImage(std::string bytes, size_t snapshot_offset) : bytes_(std::move(bytes)) {
  // The engine reads the snapshot in words: it starts where the allocation does, not after the
  // header.
  bytes_.erase(0, snapshot_offset);
  // `snapshot_` points into `bytes_`, so it stays valid only while this object lives. Read refuses
  // sizes above INT32_MAX before construction, so the cast to int keeps the value.
  snapshot_.data = bytes_.data();
  snapshot_.raw_size = static_cast<int>(bytes_.size());
}

std::string ScriptImage::Identity(const fs::path& folder) {
  std::string text = kMagic;
  text += "engine " + std::string(v8::V8::GetVersion()) + " " + EngineBuildId() + "\n";
  for (const char* file : script_libraries::kFiles) {
    std::string source;
    // A library file that ReadScriptFile refuses, for any reason, gets the line "missing" instead
    // of a hash.
    text += std::string(file) + " " +
            (ReadScriptFile(folder / file, &source) ? Sha256Hex(source.data(), source.size())
                                                    : std::string("missing")) +
            "\n";
  }
  return text;
}

bool ScriptImage::Write(const fs::path& path, const fs::path& folder,
                        const v8::StartupData& snapshot, std::string* error) {
  if (snapshot.data == nullptr || snapshot.raw_size <= 0) {
    *error = "the engine made no snapshot";
    return false;
  }
  // The header ends in a blank line ("\n\n"); Read looks for it to find where the snapshot starts.
  const std::string header = Identity(folder) + "snapshot " + std::to_string(snapshot.raw_size) +
                             " " + Sha256Hex(snapshot.data, snapshot.raw_size) + "\n\n";
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(snapshot.data, snapshot.raw_size);
    out.close();
    // After close the stream reports a failure of the open, either write or the close itself.
    if (!out) {
      *error = "cannot write " + temporary.string();
      return false;
    }
  }
  std::error_code ec;
  // The image appears at `path` only through this rename, so `path` never holds a partly written
  // file.
  fs::rename(temporary, path, ec);
  if (ec) {
    *error = "cannot rename " + temporary.string() + ": " + ec.message();
    return false;
  }
  return true;
}

std::shared_ptr<const ScriptImage> ScriptImage::Read(const fs::path& path, const fs::path& folder,
                                                     std::string* error) {
  std::string bytes;
  // Every refused read is reported as kMissing, including a file larger than kMaxScriptFileBytes
  // with its header; ForInstance then logs it as an info line.
  if (!ReadScriptFile(path, &bytes)) {
    *error = kMissing;
    return nullptr;
  }
  const std::string identity = Identity(folder);
  if (bytes.compare(0, identity.size(), identity) != 0) {
    switch (FirstDifferentLine(bytes, identity)) {
      case 0:
        *error = "not an image of this client";
        break;
      case 1:
        *error = "made for another engine";
        break;
      default:
        *error = "made from other library files";
        break;
    }
    return nullptr;
  }
  // "snapshot <size> <hash>\n\n", then the snapshot.
  const size_t line_start = identity.size();
  const size_t line_end = bytes.find("\n\n", line_start);
  unsigned long long size = 0;
  char hash[65] = {};
  // `hash` keeps room for 64 hex characters and the terminator. A shorter hash still parses here
  // but fails the comparison below.
  if (line_end == std::string::npos ||
      std::sscanf(bytes.c_str() + line_start, "snapshot %llu %64[0-9a-f]\n", &size, hash) != 2) {
    *error = "damaged header";
    return nullptr;
  }
  const size_t offset = line_end + 2;
  // The size must fit StartupData::raw_size, an int, and must equal exactly the bytes after the
  // blank line.
  if (size == 0 || size > static_cast<unsigned long long>(INT32_MAX) ||
      bytes.size() - offset != size) {
    *error = "damaged: the snapshot is not of its stated size";
    return nullptr;
  }
  if (Sha256Hex(bytes.data() + offset, bytes.size() - offset) != hash) {
    *error = "damaged: the snapshot does not match its hash";
    return nullptr;
  }
  // The constructor is private, so the image is made with new; the constructor cuts the header
  // off.
  std::shared_ptr<const ScriptImage> image(new ScriptImage(std::move(bytes), offset));
  // The engine's own check of the snapshot's version.
  if (!image->snapshot()->IsValid()) {
    *error = "refused by the engine";
    return nullptr;
  }
  return image;
}

namespace {

// What the live instances were made from, and how many there are; what the files were found
// to be at the last look. All under `mutex`.
struct Choice {
  std::mutex mutex;
  int live = 0;
  std::shared_ptr<const ScriptImage> live_image;
  fs::path checked_folder;
  std::vector<FileStamp> checked_stamps;
  std::shared_ptr<const ScriptImage> checked_image;
};

Choice& TheChoice() {
  // Never deleted, so a Hold destroyed during static destruction still finds the mutex and the
  // count.
  static Choice* choice = new Choice;  // outlives every instance, also at exit
  return *choice;
}

}  // namespace

ScriptImage::Hold::Hold(Hold&& other) noexcept
    : image_(std::move(other.image_)), held_(std::exchange(other.held_, false)) {}

ScriptImage::Hold& ScriptImage::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // Moving the old state into `gone` releases it through its destructor, which decrements `live`
    // before the other hold's state is taken over.
    Hold gone(std::move(*this));
    image_ = std::move(other.image_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

ScriptImage::Hold::~Hold() {
  if (!held_) return;
  Choice& choice = TheChoice();
  std::lock_guard lock(choice.mutex);
  // When the last instance goes, `live_image` is dropped and the next ForInstance looks at the
  // files again. `checked_image` still keeps the last accepted image for reuse while the stamps
  // stay the same.
  if (--choice.live == 0) choice.live_image.reset();
}

ScriptImage::Hold ScriptImage::ForInstance(const fs::path& folder) {
  Choice& choice = TheChoice();
  Hold hold;
  hold.held_ = true;
  std::lock_guard lock(choice.mutex);
  // Only the first of the live instances chooses. With one alive, a second call makes `live` 2 and
  // gets the same image, or the same null.
  if (choice.live++ > 0) {
    hold.image_ = choice.live_image;
    return hold;
  }
  std::error_code ec;
  // The folder is compared in absolute form, so a change of working folder between checks counts
  // as another folder.
  const fs::path absolute = fs::absolute(folder, ec);
  const fs::path path = folder / kFileName;
  // The image's stamp comes first, then one stamp for each library in kFiles order.
  std::vector<FileStamp> stamps{StampOf(path)};
  for (const char* file : script_libraries::kFiles) stamps.push_back(StampOf(folder / file));
  // The image is read and hashed again only on the first check, for another folder, or when any
  // stamp changed. Otherwise `checked_image` is reused and nothing is logged again, which gives
  // one log line per state of the files.
  if (choice.checked_stamps.empty() || absolute != choice.checked_folder ||
      stamps != choice.checked_stamps) {
    std::string error;
    choice.checked_image = Read(path, folder, &error);
    choice.checked_folder = absolute;
    choice.checked_stamps = std::move(stamps);
    if (!choice.checked_image) {
      if (error == kMissing) {
        Logger::Info("No prepared script image at %s: the script libraries are loaded from their "
                     "files",
                     EscapeLogText(path.string()));
      } else {
        Logger::Error("The prepared script image %s is not used (%s): the script libraries are "
                      "loaded from their files",
                      EscapeLogText(path.string()), error);
      }
    }
  }
  // Set even when null, so instances made while this one lives also load their libraries from the
  // files.
  choice.live_image = choice.checked_image;
  hold.image_ = choice.live_image;
  return hold;
}
