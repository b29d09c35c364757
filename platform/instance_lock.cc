#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "common/logger.h"
#include "common/presence_mapping.h"

namespace platform {

InstanceLock::~InstanceLock() { Release(); }

std::string InstanceLock::PathFor(const std::string& name) {
  // The user's private runtime folder (checked: owned by the user, closed to others, no
  // symbolic link), so no other local user can create the lock file first.
  return (presence::PresenceDirectory() / (name + ".lock")).string();
}

bool InstanceLock::Acquire(const std::string& name) {
  Release();
  std::string path;
  try {
    path = PathFor(name);
  } catch (const std::exception& e) {
    Logger::Error("Cannot take the instance lock: %s", EscapeLogText(e.what()));
    return false;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    Logger::Error("Cannot open the lock file %s", EscapeLogText(path));
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
    Logger::Error("The lock file %s is not this user's own file", EscapeLogText(path));
    close(fd);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace platform
