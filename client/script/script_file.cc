/*
 * Reads a script file into a string under a size bound and sorts the outcome into read, missing,
 * too large or unreadable. ScriptFileReadText turns each outcome into the reason part of a log
 * line.
 */
#include "client/script/script_file.h"

#include <fstream>

#include "common/bounded_read.h"

ScriptFileRead ReadBoundedScriptFile(const std::filesystem::path& path, std::string* text,
                                     std::size_t max_bytes) {
  // Emptied first, so every outcome but kRead leaves `text` empty.
  text->clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return ScriptFileRead::kMissing;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ScriptFileRead::kUnreadable;
  std::string read;
  if (!ReadUpTo(in, max_bytes, &read)) return ScriptFileRead::kUnreadable;
  // A result longer than `max_bytes` means the file is larger than the bound.
  if (read.size() > max_bytes) return ScriptFileRead::kTooLarge;
  // `text` receives the contents only once every check has passed.
  text->swap(read);
  return ScriptFileRead::kRead;
}

// Uses the default bound, kMaxScriptFileBytes, and folds every refusal into false.
bool ReadScriptFile(const std::filesystem::path& path, std::string* text) {
  return ReadBoundedScriptFile(path, text) == ScriptFileRead::kRead;
}

std::string ScriptFileReadText(ScriptFileRead result) {
  switch (result) {
    case ScriptFileRead::kRead:
      return "was read";
    case ScriptFileRead::kMissing:
      return "is missing";
    case ScriptFileRead::kTooLarge:
      return "is larger than the " + std::to_string(kMaxScriptFileBytes) +
             " bytes a script file may have";
    case ScriptFileRead::kUnreadable:
      break;
  }
  // kUnreadable breaks out of the switch and ends here.
  return "cannot be read";
}
