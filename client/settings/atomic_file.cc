/*
 * Replaces a file through POSIX calls: mkostemp makes a unique hidden file beside the target, the
 * text is written and fsynced, read back with pread and handed to the check, then closed and
 * renamed over the target. The folder is fsynced last so the rename reaches the disk as well.
 */
#include "client/settings/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

// errno is read when the exception is made, so Fail has to be called right after the failing call.
[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view text,
                         const std::function<void(const std::string& read_back)>& check) {
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // For example "settings/account.xml" gives "settings/.account.xml.XXXXXX"; mkostemp rewrites the
  // six X's in place, hence the writable buffer.
  std::string temp_name = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> buffer(temp_name.begin(), temp_name.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) Fail("cannot make a temporary file in " + folder.string());
  temp_name.assign(buffer.data());

  bool open = true;
  try {
    if (::fchmod(fd, 0600) != 0) Fail("fchmod");
    std::size_t written = 0;
    while (written < text.size()) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("write");
      written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) Fail("fsync");

    // The buffer holds one byte more than the text, so any extra byte in the file shows up as a
    // longer read_back; reading stops at end of file.
    std::string read_back(text.size() + 1, '\0');
    std::size_t got = 0;
    while (got < read_back.size()) {
      const ssize_t n = ::pread(fd, read_back.data() + got, read_back.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("read back");
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    read_back.resize(got);
    check(read_back);

    // open is cleared before close, so a close that fails is not closed a second time in the
    // catch.
    open = false;
    if (::close(fd) != 0) Fail("close");
  } catch (...) {
    if (open) ::close(fd);
    ::unlink(temp_name.c_str());
    throw;
  }
  if (::rename(temp_name.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp_name.c_str());
    throw std::system_error(error, std::generic_category(), "rename onto " + path);
  }
  // The rename has already happened, so a folder that cannot be opened or synced is not reported.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
}
