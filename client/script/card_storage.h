#pragma once
// A card's local storage: one JSON file per card in the folder "storage", read into a script
// object when the card is made (Load) and written back from that object when the card goes
// (Save). Scripts have no member that reaches the object; what is written back is what was
// read, in the writer's form: "{", then the entries `"name": value` joined by ",", then "}",
// where only own enumerable properties whose values are strings, booleans or numbers are
// written (anything else is left out).
//
// The file:
// - Its name is one path component made from the card's name (FileName): the bytes outside
//   [A-Za-z0-9_-] are percent-encoded, and when that changed the name (or the name is one a
//   built-in card uses, such as the console card's "iqqo", and the card is not that built-in
//   one, or the encoded name is too long and had to be cut) "~" and a hash of the exact name
//   follow. Distinct names never share a file; cards of one name do.
// - No symbolic link is followed: not for the folder, not for the file. A file that is a link
//   (or no regular file) is not read, and the card then has no storage object.
// - Numbers are written in their shortest form that reads back as the same number; NaN and
//   the infinities, which JSON cannot hold, are written as null and logged.
// - Every write replaces the file as a whole (temporary file, fsync, rename).
// - Size limit (SetSizeLimit): before each entry the writer compares the bytes written so far
//   with the limit and, once it has reached it, writes no further entry; the entries left out
//   are logged.
// - Without the folder nothing is read or written (the client does not make it), and a card
//   without storage object (no file, or one that is not JSON) writes nothing.
//
// Threads: the object belongs to one card's environment; Load, Save, HasObject and Release
// enter it themselves (any thread that may enter it). The environment must outlive the
// storage (declare the storage after the environment). SetSizeLimit is called by the loader
// thread before the cards load; SizeLimit by any thread.
#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

class ScriptEnvironment;

class CardStorage {
 public:
  // Whether the card comes from the card folder or is built into the client (the console card).
  enum class Origin { kCardFolder, kBuiltIn };

  static constexpr const char* kFolder = "storage";
  static constexpr int32_t kDefaultSizeLimit = 512000;
  // A longer file is not read.
  static constexpr std::size_t kMaxReadBytes = 64u << 20;
  // The encoded part of a file name is cut to this many bytes (the hash keeps it unique).
  static constexpr std::size_t kMaxEncodedName = 160;

  // The byte limit of a written file (max_local_storage_size of the client configuration).
  static void SetSizeLimit(int32_t bytes);
  static int32_t SizeLimit();

  // The storage file's name (a single path component, ".json" included) for a card's name
  // (UTF-8).
  static std::string FileName(const std::string& card_name, Origin origin);

  CardStorage(ScriptEnvironment& environment, std::string card_name,
              Origin origin = Origin::kCardFolder,
              std::filesystem::path folder = std::filesystem::path(kFolder));
  ~CardStorage();
  CardStorage(const CardStorage&) = delete;
  CardStorage& operator=(const CardStorage&) = delete;

  // Reads the file into the storage object; without a readable file that holds a JSON object
  // (arrays included) the card has none.
  void Load();
  // Writes the storage object back; nothing happens without one, or when it has no entries.
  void Save();
  // Whether there is a storage object.
  bool HasObject();
  // Lets go of the storage object (inside the environment).
  void Release();
  // The storage object, empty without one. Inside the environment only.
  v8::Local<v8::Object> Object(v8::Isolate* isolate) const;

  const std::filesystem::path& folder() const { return folder_; }
  const std::string& file_name() const { return file_name_; }

 private:
  // The text written for the object; counts the entries left out by the size limit.
  std::string Serialize(v8::Local<v8::Context> context, v8::Local<v8::Object> object);

  ScriptEnvironment& environment_;
  std::string name_;
  std::filesystem::path folder_;
  std::string file_name_;
  v8::Global<v8::Object> storage_;
};
