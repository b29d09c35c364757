#pragma once
// The metadata block of a card's main.js: the JSON object between the first "/***MetaData***"
// and the first "***MetaData***/" of the file (both searched from its start; in the file the
// block is a comment). Keys: name, author, caption, icon (strings, default empty), group
// (default false) and autorun (default true), each true or false or 1 or 0; a value that does
// not convert keeps the default, other keys are ignored.
// The texts are cut to bounds of their own (in characters, never inside a UTF-8 sequence): the
// name names the card in its chat tab, in every log line of the card and in its storage file,
// the others are shown in lists; a file may give them any length. What was cut is noted in
// `cut` for the loader's log line.
//
// Threads: any (no shared state).
#include <optional>
#include <string>
#include <string_view>

struct CardMetadata {
  // Characters kept of each text: a name fits a chat tab and a log line whole, a caption a line
  // of a list.
  static constexpr size_t kMaxNameChars = 64;
  static constexpr size_t kMaxAuthorChars = 64;
  static constexpr size_t kMaxCaptionChars = 256;
  static constexpr size_t kMaxIconChars = 256;

  std::string name;
  std::string author;
  std::string caption;
  std::string icon;
  bool group = false;
  bool autorun = true;
  // The fields that were cut, with their lengths ("name of 1000000 characters"), or empty.
  std::string cut;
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
