#pragma once
// The presence object by which a server knows that the client that started it still runs.
//
// It is an exclusive flock on a file of the object's name in the user's runtime directory
// ($XDG_RUNTIME_DIR, or a private /tmp/qqo-runtime-<uid> folder when that is not set). The lock
// lives exactly as long as the holding process keeps its descriptor open, so the object vanishes
// the moment the holder ends in any way, kill -9 included. The descriptor is close-on-exec, so a
// child (the server) never inherits it. The folder and the file must belong to the user and the
// folder must be closed to others; symbolic links are never followed.
#include <filesystem>
#include <string>

namespace presence {

// The name the client holds while it runs and the server watches.
inline constexpr char kServerWithClient[] = "QQO_SERVER_WITH_CLIENT";

// The holder's side: creating it fails (std::system_error, EEXIST) while another holder has it.
class PresenceMapping {
 public:
  explicit PresenceMapping(const std::string& name);
  ~PresenceMapping();
  PresenceMapping(const PresenceMapping&) = delete;
  PresenceMapping& operator=(const PresenceMapping&) = delete;

 private:
  int fd_ = -1;
};

// The watcher's side: true while some process holds the object of that name. Never throws; an
// unusable folder or a file that fails the ownership checks counts as absent.
bool PresenceMappingExists(const std::string& name);

// The folder the objects live in, checked (owned by the user, not open to others, no symlink).
// Created with mode 0700 when it is the /tmp fallback and does not exist. Throws
// std::system_error when it is unusable.
std::filesystem::path PresenceDirectory();

}  // namespace presence
