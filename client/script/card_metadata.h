#pragma once
// The metadata block of a card's main.js: the JSON object between the first "/***MetaData***"
// and the first "***MetaData***/" of the file (both searched from its start; in the file the
// block is a comment). Keys: name, author, caption, icon (strings, default empty), group
// (default false) and autorun (default true), each true or false or 1 or 0; a value that does
// not convert keeps the default, other keys are ignored.
//
// Threads: any (no shared state).
#include <optional>
#include <string>
#include <string_view>

struct CardMetadata {
  std::string name;
  std::string author;
  std::string caption;
  std::string icon;
  bool group = false;
  bool autorun = true;
};

inline constexpr std::string_view kMetadataBegin = "/***MetaData***";
inline constexpr std::string_view kMetadataEnd = "***MetaData***/";

// The metadata of the text of a main.js, or nothing when the markers are missing or out of
// order, or the block is no JSON object or longer than the JSON reader takes (kMaxJsonBytes);
// the reason goes to `error` (empty for missing markers; for a bad block the JSON reader's text,
// "<file>(<line>): <reason>", with `file` and the line counted in the whole file, or the line 0
// for a block that is too long).
std::optional<CardMetadata> ReadCardMetadata(std::string_view text, std::string* error,
                                             const std::string& file = "main.js");
