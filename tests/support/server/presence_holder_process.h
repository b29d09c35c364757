#pragma once
// A process that holds the presence object in a runtime folder, as a running client does,
// until it is killed.
#include <sys/types.h>

#include <string>

class PresenceHolder {
 public:
  explicit PresenceHolder(const std::string& runtime_dir);
  ~PresenceHolder() { Kill(); }
  PresenceHolder(const PresenceHolder&) = delete;
  PresenceHolder& operator=(const PresenceHolder&) = delete;
  void Kill();

 private:
  pid_t pid_ = -1;
};
