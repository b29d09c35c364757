#include "client/world/no_follow_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace no_follow {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string SystemError(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::generic_category().message(error);
}

bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  int error = errno;
  if (error == EEXIST) return false;
  if (error == EINVAL || error == ENOSYS) {  // a file system without RENAME_NOREPLACE
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    error = errno;
  }
  throw FileError(SystemError("cannot rename " + from.string() + " to", to, error));
}

bool CreateFolder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0755) == 0) return true;
  if (errno != EEXIST) throw FileError(SystemError("cannot create", folder, errno));
  return false;
}

bool SameContents(const fs::path& a, const fs::path& b) {
  std::ifstream in_a(a, std::ios::binary);
  std::ifstream in_b(b, std::ios::binary);
  if (!in_a || !in_b) return false;
  std::array<char, 65536> buf_a;
  std::array<char, 65536> buf_b;
  while (true) {
    in_a.read(buf_a.data(), buf_a.size());
    in_b.read(buf_b.data(), buf_b.size());
    if (in_a.bad() || in_b.bad() || in_a.gcount() != in_b.gcount()) return false;
    if (std::memcmp(buf_a.data(), buf_b.data(), static_cast<size_t>(in_a.gcount())) != 0) {
      return false;
    }
    if (in_a.eof() || in_b.eof()) return in_a.eof() && in_b.eof();
  }
}

std::vector<TreeEntry> ListTree(const fs::path& root) {
  std::vector<TreeEntry> entries;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const fs::file_type type = it->symlink_status().type();
    if (type != fs::file_type::directory && type != fs::file_type::regular &&
        type != fs::file_type::symlink) {
      throw FileError("cannot copy the special file " + it->path().string());
    }
    entries.push_back({it->path().lexically_relative(root), type});
  }
  return entries;
}

void CopyEntry(const fs::path& from, const fs::path& to, fs::file_type type) {
  std::error_code ec;
  switch (type) {
    case fs::file_type::directory:
      if (::mkdir(to.c_str(), 0755) != 0) throw FileError(SystemError("cannot create", to, errno));
      break;
    case fs::file_type::regular:
      if (!fs::copy_file(from, to, fs::copy_options::none, ec) || ec) {
        throw FileError("cannot copy " + from.string() + " to " + to.string() + ": " +
                        ec.message());
      }
      if (!SameContents(from, to)) throw FileError("the copy " + to.string() + " differs");
      break;
    case fs::file_type::symlink: {
      fs::copy_symlink(from, to, ec);
      if (ec) throw FileError("cannot copy the link " + from.string() + ": " + ec.message());
      const fs::path target = fs::read_symlink(from, ec);
      if (ec || fs::read_symlink(to, ec) != target || ec) {
        throw FileError("the copied link " + to.string() + " differs");
      }
      break;
    }
    default:
      throw FileError("cannot copy the special file " + from.string());
  }
}

void WriteNewFile(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw FileError(SystemError("cannot create", path, errno));
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    std::error_code ec;
    fs::remove(path, ec);
    throw FileError(SystemError("cannot write", path, error));
  }
}

bool RemoveDirectoryTree(const fs::path& folder) {
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return false;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(*it);
  }
  if (ec) return false;
  for (const fs::directory_entry& entry : entries) {
    const fs::file_type type = entry.symlink_status(ec).type();
    if (ec) return false;
    if (type == fs::file_type::directory) {
      if (!RemoveDirectoryTree(entry.path())) return false;
    } else if (!fs::remove(entry.path(), ec) || ec) {
      return false;
    }
  }
  return fs::remove(folder, ec) && !ec;
}

}  // namespace no_follow
