#pragma once
// A per-user lock that one process at a time can hold: an exclusive flock on a file of the given
// name in the user's private runtime folder ($XDG_RUNTIME_DIR, or a private /tmp/qqo-runtime-<uid>
// folder; see common/presence_mapping.h). The kernel drops it when the process ends in any way.
#include <string>

namespace platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // true when the lock is now held by this object; false when another holder has it or the
  // file cannot be opened safely (not owned by this user, a symbolic link, a runtime folder that
  // is not private); a refusal other than "held by another" logs its reason.
  bool Acquire(const std::string& name);
  void Release();
  bool held() const { return fd_ >= 0; }

  // Throws std::system_error when the runtime folder is unusable.
  static std::string PathFor(const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace platform
