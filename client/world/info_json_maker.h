#pragma once
// The info.json maker for PMD models that a user dropped into ./resources/models without
// a description. Every direct sub-folder of the models folder (not ".svn", not a symbolic link)
// that holds no entry "info.json" and at least one PMD file (IsPmdFileName, a regular file) is a
// candidate. For each PMD file of a candidate the maker reads the model name M and the
// author A from the PMD header (A follows "モデリング" and a full-width colon in the comment,
// "Unknown" when the comment has no "モデリング"), measures the height with the graphics kit
// (from the PMD file alone; the model is released right after), and gives the model a folder
// A + "式" + M of its own with an info.json that names it "char:" + M + ":" + A + "式" with the
// motions stand, walk and run.
//
// Nothing is lost on the way:
// - A candidate with one PMD file is renamed to its new folder as a whole (every file and
//   sub-folder moves with it); a candidate whose name is already its new folder's name gets its
//   info.json in place.
// - A candidate with several PMD files is copied, once per PMD file, into a new folder each:
//   that PMD file and every other entry of the candidate except the other PMD files (textures,
//   toon textures, text files, sub-folders; symbolic links as links). Each regular file is
//   copied once, into the first new folder that holds it; the later folders get hard links to
//   that copy (a copy again only where the file system has no hard links), so a large file
//   beside many PMD files costs the disk its size once. Each copy and link is read back and
//   compared. Only when every copy and every info.json stands is the candidate removed, entry by
//   entry, and only entries that were copied and verified.
// - A candidate whose files would take more than kMaxCopyBytes to copy apart stays as it is,
//   with an error line; nothing of it is copied.
// - Every info.json is read back and parsed before anything is removed. On any failure the new
//   folders that the run made for the candidate are removed again, the candidate stays as it
//   was, and an error line is logged.
// - A new folder name is one path component in the models folder: '/', '\\' and control
//   characters become '_', and it is cut to fit the file system. Two models never share a
//   folder: when the name is taken, " (2)", " (3)", ... is appended.
// - Symbolic links are never followed: not as candidates, not as PMD files, not while copying
//   or removing (the file operations are those of client/world/no_follow_files.h).
// - The height is a fifth of the highest frame whose local translation equals its world
//   position, floored to tenths and written with two decimals; a height that is not finite is
//   written as 0.00 and one above character_info_json::kMaxHeight as that.
// - The info.json text is character_info_json::Text, the one the resource generator writes too.
//
// Threads: the loading screen's loader thread and script worker threads (Model.rebuild). A run
// holds the model-database lock (ModelDatabase::GetLock) from start to end, so that its kit
// loads stay synchronous while ModelLoader may switch the kit's background loading on other
// threads.
#include <cstdint>

// The most bytes that the copies of one candidate may take: four times the largest model file
// the loader reads (256 MiB), for a model folder with its textures and motions.
inline constexpr std::uintmax_t kMaxInfoJsonCopyBytes = std::uintmax_t{1} << 30;

// Does the whole run over ./resources/models under the working directory, before every build of
// the model database. Never throws: failures are logged and leave their folder as it was.
void MakeInfoJsonFiles();
