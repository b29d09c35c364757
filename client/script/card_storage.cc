/*
 * Keeps a card's storage object, a persistent handle to a JSON object in the card's script
 * environment, and moves it to and from one JSON file in a storage folder. Load reads the file
 * under a byte bound and parses it in the environment. Save turns the object's string, boolean and
 * number entries into JSON text under a process-wide size limit, then replaces the file through a
 * temporary file and one rename. The file name comes from the card name alone (FileName):
 * percent-encoded, with a hash suffix when it had to be changed. The handle is only touched inside
 * the environment's context, and the folder and file are opened without following symbolic links.
 */
#include "client/script/card_storage.h"

#include <cryptopp/sha.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/script/script_environment.h"
#include "client/v8_text.h"
#include "common/logger.h"
#include "common/unicode.h"

namespace {

// Process-wide and shared by every card's storage: set by the card loader from the configuration,
// read by each Serialize.
std::atomic<int32_t> size_limit{CardStorage::kDefaultSizeLimit};
// Counts up across all storages in the process, so two saves do not try the same temporary name;
// O_EXCL still guards against names already on disk.
std::atomic<unsigned> temp_counter{0};

// Names of the cards built into the client: a card from the card folder with such a name gets
// a file of its own.
constexpr const char* kBuiltInNames[] = {"iqqo"};

// Only these bytes stay as they are in a file name; every other byte, '%' among them, becomes %XX,
// so one encoded text stands for one name.
bool IsPlain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The first 8 bytes of the SHA-256 of the raw name, as 16 lowercase hex digits; they tell apart
// names that were reserved or cut to the same text.
std::string NameHash(const std::string& name) {
  CryptoPP::SHA256 sha;
  CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
  sha.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(name.data()), name.size());
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 8; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// The storage folder, opened without following a link; -1 (errno set) when it cannot be.
int OpenFolder(const std::filesystem::path& folder) {
  // Later opens and the rename go through this descriptor, so they act in the folder that was
  // opened here.
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void AppendEscaped(std::string* out, const std::string& text) {
  for (unsigned char c : text) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '"': *out += "\\\""; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          *out += buf;
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
}

// Loops because one write may take only part of the text; an interrupted write is retried, while
// an error or a zero-byte write fails the whole.
bool WriteAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void CardStorage::SetSizeLimit(int32_t bytes) { size_limit = bytes; }

int32_t CardStorage::SizeLimit() { return size_limit; }

// Worked example: "Chat Log" encodes to "Chat%20Log", which differs from the name, so the result
// is "Chat%20Log~", then 16 hex digits, then ".json"; "chat_log" stays "chat_log.json".
std::string CardStorage::FileName(const std::string& card_name, Origin origin) {
  std::string encoded;
  for (unsigned char c : card_name) {
    if (IsPlain(c)) {
      encoded += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      encoded += buf;
    }
  }
  bool changed = encoded != card_name;
  // A folder card named like a built-in card gets the hash suffix, so it does not share the
  // built-in card's file.
  if (origin == Origin::kCardFolder) {
    for (const char* reserved : kBuiltInNames) changed = changed || card_name == reserved;
  }
  if (encoded.size() > kMaxEncodedName) {
    // The cut moves back one or two bytes when it would leave a lone '%' or '%X' at the end; a cut
    // name is always hashed.
    size_t cut = kMaxEncodedName;
    // Never inside a "%XX".
    if (encoded[cut - 1] == '%') {
      cut -= 1;
    } else if (cut >= 2 && encoded[cut - 2] == '%') {
      cut -= 2;
    }
    encoded.resize(cut);
    changed = true;
  }
  // A plain name cannot hold '~', so a hashed file name never equals an unhashed one.
  if (changed) encoded += "~" + NameHash(card_name);
  return encoded + ".json";
}

CardStorage::CardStorage(ScriptEnvironment& environment, std::string card_name, Origin origin,
                         std::filesystem::path folder)
    : environment_(environment),
      name_(std::move(card_name)),
      folder_(std::move(folder)),
      file_name_(FileName(name_, origin)) {}

CardStorage::~CardStorage() { Release(); }

void CardStorage::Release() {
  environment_.RunInContext([&](v8::Local<v8::Context>) { storage_.Reset(); });
}

bool CardStorage::HasObject() {
  bool has = false;
  environment_.RunInContext([&](v8::Local<v8::Context>) { has = !storage_.IsEmpty(); });
  return has;
}

// No context is entered here, so the caller must already be inside the environment's isolate;
// missing storage gives an empty handle that the caller has to check.
v8::Local<v8::Object> CardStorage::Object(v8::Isolate* isolate) const {
  return storage_.IsEmpty() ? v8::Local<v8::Object>() : storage_.Get(isolate);
}

void CardStorage::Load() {
  const std::string shown = EscapeLogText((folder_ / file_name_).string());
  Descriptor folder(OpenFolder(folder_));
  if (folder.fd < 0) {
    // A missing folder, like a missing file below, is not logged; the card then simply has no
    // storage.
    if (errno == ELOOP || errno == ENOTDIR) {
      Logger::Error("Storage folder %s is no folder (or a symbolic link): no storage is read",
                    EscapeLogText(folder_.string()));
    }
    return;
  }
  // O_NONBLOCK keeps the open from waiting on a FIFO in the file's place; the fstat below then
  // turns away anything but a regular file.
  Descriptor file(::openat(folder.fd, file_name_.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0) {
    if (errno == ELOOP) {
      Logger::Error("Storage file %s is a symbolic link: not read", shown);
    } else if (errno != ENOENT) {
      Logger::Error("Cannot read storage file %s: %s", shown, std::strerror(errno));
    }
    return;
  }
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Logger::Error("Storage file %s is no regular file: not read", shown);
    return;
  }
  // The size is checked here and again while reading, since the file can grow between the fstat
  // and the reads.
  if (static_cast<uint64_t>(info.st_size) > kMaxReadBytes) {
    Logger::Error("Storage file %s is larger than %d bytes: not read", shown,
                  static_cast<int>(kMaxReadBytes));
    return;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Logger::Error("Cannot read storage file %s: %s", shown, std::strerror(errno));
      return;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxReadBytes) {
      Logger::Error("Storage file %s is larger than %d bytes: not read", shown,
                    static_cast<int>(kMaxReadBytes));
      return;
    }
  }
  // Only a JSON object becomes the storage; any other value leaves the card without storage.
  environment_.ParseJSON(text, [&](v8::Local<v8::Value> value, const std::string&) {
    if (value->IsObject()) {
      storage_.Reset(environment_.isolate(), value.As<v8::Object>());
    } else {
      Logger::Error("Storage file %s holds no JSON object: the card has no storage", shown);
    }
  });
}

std::string CardStorage::Serialize(v8::Local<v8::Context> context, v8::Local<v8::Object> object) {
  v8::Isolate* isolate = context->GetIsolate();
  std::string out = "{";
  v8::Local<v8::Array> names;
  if (!object
           ->GetOwnPropertyNames(context,
                                 static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE |
                                                                 v8::SKIP_SYMBOLS),
                                 v8::KeyConversionMode::kConvertToString)
           .ToLocal(&names)) {
    return std::string();
  }
  // A negative limit counts as 0, so every entry is left out and the text is "{}".
  const size_t limit = static_cast<size_t>(std::max<int32_t>(SizeLimit(), 0));
  bool wrote = false;
  int left_out = 0;
  for (uint32_t i = 0; i < names->Length(); ++i) {
    v8::Local<v8::Value> key;
    v8::Local<v8::Value> value;
    if (!names->Get(context, i).ToLocal(&key) || !object->Get(context, key).ToLocal(&value)) {
      continue;
    }
    // Objects, arrays, null and undefined are skipped without a log line.
    if (!value->IsString() && !value->IsBoolean() && !value->IsNumber()) continue;
    // The bound is checked before each entry, so the text can pass the limit by the last entry
    // written. With a limit of 10, once '{"a": "xxxxxxxxxx"' (18 bytes) is written, every later
    // entry is counted as left out.
    if (out.size() >= limit) {
      ++left_out;
      continue;
    }
    if (wrote) out += ",";
    wrote = true;
    out += "\"";
    AppendEscaped(&out, v8_text::Utf8(isolate, key));
    out += "\": ";
    if (value->IsString()) {
      out += "\"";
      AppendEscaped(&out, v8_text::Utf8(isolate, value));
      out += "\"";
    } else if (value->IsBoolean()) {
      out += value->IsTrue() ? "true" : "false";
    } else {
      const double number = value.As<v8::Number>()->Value();
      if (!std::isfinite(number)) {
        // JSON has no NaN or Infinity.
        out += "null";
        Logger::Error("Storage of card %s: %s is %s, written as null", EscapeLogText(name_),
                      EscapeLogText(v8_text::Utf8(isolate, key)),
                      std::isnan(number) ? "NaN" : "infinite");
      } else {
        char buffer[64];
        // The shortest text that reads back as the same number.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        out.append(buffer, result.ptr);
      }
    }
  }
  out += "}";
  if (left_out > 0) {
    Logger::Error("Storage of card %s: %d entries past the size limit of %d bytes not written",
                  EscapeLogText(name_), left_out, SizeLimit());
  }
  return out;
}

void CardStorage::Save() {
  std::string text;
  environment_.RunInContext([&](v8::Local<v8::Context> context) {
    if (storage_.IsEmpty()) return;
    v8::Local<v8::Object> object = storage_.Get(environment_.isolate());
    v8::Local<v8::Array> names;
    if (!object
             ->GetOwnPropertyNames(context,
                                   static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE |
                                                                   v8::SKIP_SYMBOLS),
                                   v8::KeyConversionMode::kConvertToString)
             .ToLocal(&names) ||
        names->Length() == 0) {
      return;  // the file is not touched
    }
    text = Serialize(context, object);
  });
  // The text is empty when there is no storage, the object has no keys, or Serialize could not
  // list them; nothing is written then.
  if (text.empty()) return;

  const std::string shown = EscapeLogText((folder_ / file_name_).string());
  Descriptor folder(OpenFolder(folder_));
  if (folder.fd < 0) {
    Logger::Error("Cannot write storage file %s: %s", shown, std::strerror(errno));
    return;
  }
  // A fresh temporary file beside the target, never a link; then one rename replaces the file.
  std::string temp;
  int fd = -1;
  // Up to 100 names are tried, moving on only when a name already exists; any other error ends the
  // attempts.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = "." + file_name_ + ".tmp." + std::to_string(::getpid()) + "." +
           std::to_string(temp_counter++);
    fd = ::openat(folder.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Logger::Error("Cannot write storage file %s: %s", shown, std::strerror(errno));
    return;
  }
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // errno is saved before close, which may change it, so the log line can name the write or fsync
  // error.
  const int write_error = errno;
  ok = (::close(fd) == 0) && ok;
  // A rename within one folder replaces the file in one step, so the file is either the old one or
  // the new one; the folder's fsync makes the rename itself last.
  if (ok && ::renameat(folder.fd, temp.c_str(), folder.fd, file_name_.c_str()) == 0) {
    ::fsync(folder.fd);
    return;
  }
  // On failure the temporary file is removed and the old storage file stays as it was.
  Logger::Error("Cannot write storage file %s: %s", shown,
                std::strerror(ok ? errno : write_error));
  ::unlinkat(folder.fd, temp.c_str(), 0);
}
