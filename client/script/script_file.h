#pragma once
// Reading a script file for the engine: a regular file, read once, in pieces, and no more than
// one byte past kMaxScriptFileBytes.
//
// The bound: an engine instance holds the source of a script on its own heap (one or two bytes
// a character) together with what it compiles from it, and its heap is bounded
// (ScriptEnvironment::kHeapLimitBytes, 96 MiB): a source of 8 MiB can take 16 MiB of it as text
// and still leave room to compile and run it, while one of a few tens of MiB could only fill the
// heap. The largest script the client ships (the CoffeeScript compiler) is about half a MiB.
//
// Threads: any (no shared state).
#include <cstddef>
#include <filesystem>
#include <string>

inline constexpr std::size_t kMaxScriptFileBytes = std::size_t{8} << 20;

enum class ScriptFileRead {
  kRead,        // `text` holds the whole file
  kMissing,     // no regular file at the path ("not found" included)
  kTooLarge,    // longer than the bound: refused, `text` is empty
  kUnreadable,  // it could not be opened or read
};

// Reads the file into `text` (emptied unless the file was read).
ScriptFileRead ReadBoundedScriptFile(const std::filesystem::path& path, std::string* text,
                                     std::size_t max_bytes = kMaxScriptFileBytes);

// The whole of a script file within the bound; false when it cannot be read, is missing or is
// too large.
bool ReadScriptFile(const std::filesystem::path& path, std::string* text);

// The reason of a refused read for a log line: "is missing", "is larger than the 8388608 bytes
// a script file may have", "cannot be read".
std::string ScriptFileReadText(ScriptFileRead result);
