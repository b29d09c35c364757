#include "common/presence_mapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace presence {
namespace {

[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// A folder that only the user can enter and write: owned by the effective user, no access for
// group or others, and not a symbolic link.
bool IsPrivateDirectory(const std::filesystem::path& dir, int& error) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    error = EPERM;
    return false;
  }
  return true;
}

// A regular file that belongs to the effective user.
bool IsOwnRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::filesystem::path PresenceDirectory() {
  int error = 0;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    const std::filesystem::path dir(runtime);
    if (!IsPrivateDirectory(dir, error)) Fail(error, "runtime directory " + dir.string());
    return dir;
  }
  const std::filesystem::path dir = "/tmp/qqo-runtime-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) Fail(errno, "mkdir " + dir.string());
  if (!IsPrivateDirectory(dir, error)) Fail(error, "runtime directory " + dir.string());
  return dir;
}

PresenceMapping::PresenceMapping(const std::string& name) {
  const std::filesystem::path path = PresenceDirectory() / name;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) Fail(errno, "open " + path.string());
  if (!IsOwnRegularFile(fd_)) {
    ::close(fd_);
    Fail(EPERM, "presence file " + path.string());
  }
  // A watcher tests the lock by taking a shared lock for an instant; a few short retries keep
  // such a probe from being mistaken for a holder.
  for (int attempt = 0;; ++attempt) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    const int error = errno;
    if (error != EWOULDBLOCK || attempt == 4) {
      ::close(fd_);
      Fail(error == EWOULDBLOCK ? EEXIST : error, "presence object " + name + " already exists");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PresenceMapping::~PresenceMapping() {
  // Closing the descriptor releases the lock. The file stays: removing it could strand a new
  // holder on an unlinked file while a watcher looks at a fresh one.
  if (fd_ >= 0) ::close(fd_);
}

bool PresenceMappingExists(const std::string& name) {
  std::filesystem::path path;
  try {
    path = PresenceDirectory() / name;
  } catch (const std::system_error&) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool held = false;
  if (IsOwnRegularFile(fd)) {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      ::flock(fd, LOCK_UN);
    } else {
      held = errno == EWOULDBLOCK;
    }
  }
  ::close(fd);
  return held;
}

}  // namespace presence
