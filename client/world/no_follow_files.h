#pragma once
// File operations that never follow a symbolic link: links are entries of their own, listed,
// copied and removed as links, and a path that is a link is never opened or entered. The
// info.json maker moves, copies and removes model folders with them. They keep no state: any
// thread may call them. Those that throw give a FileError whose text names the path and the
// system's reason.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace no_follow {

// A file operation that failed.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<what> <path>: <the system's text for error>".
std::string SystemError(const std::string& what, const std::filesystem::path& path, int error);

// Renames without replacing anything; false when the target exists.
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates the folder; false when something of that name exists already.
bool CreateFolder(const std::filesystem::path& folder);

// True when both files can be read and hold the same bytes; for regular files that the caller
// has listed (ListTree) or made, as it opens them as they are.
bool SameContents(const std::filesystem::path& a, const std::filesystem::path& b);

// One entry of a folder tree, by its path inside the folder.
struct TreeEntry {
  std::filesystem::path relative;
  std::filesystem::file_type type;
};

// Every entry below a folder, each folder before its contents; symbolic links are entries of
// their own, never followed. Throws for entries that cannot be copied (devices, pipes, sockets).
std::vector<TreeEntry> ListTree(const std::filesystem::path& root);

// Copies one entry (a folder, a regular file or a symbolic link as a link) to a path that does
// not exist yet and checks the copy.
void CopyEntry(const std::filesystem::path& from, const std::filesystem::path& to,
               std::filesystem::file_type type);

// Creates the file, which must not exist yet and is never a link, with the text and syncs it to
// the disk. When it throws, nothing of the file is left.
void WriteNewFile(const std::filesystem::path& path, std::string_view text);

// Deletes a folder with all its files and sub-folders. Symbolic links inside are removed as
// links (their targets stay); a path that is itself a symbolic link or no folder fails. The
// first failure ends the removal (the entries not reached stay). True on success.
bool RemoveDirectoryTree(const std::filesystem::path& folder);

}  // namespace no_follow
