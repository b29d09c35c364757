#include "client/local_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/logger.h"

extern char** environ;

namespace {

// Spawns the program with the folder as its working directory; -1 (and errno) on failure.
pid_t Spawn(const std::filesystem::path& program, const std::filesystem::path& folder) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  bool ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
            posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
  pid_t pid = -1;
  if (ok) {
    const std::string path = program.string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    if (error != 0) {
      errno = error;
      pid = -1;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

LocalServerHandle::LocalServerHandle(std::unique_ptr<presence::PresenceMapping> presence,
                                     pid_t pid)
    : presence_mapping_(std::move(presence)), pid_(pid) {}

LocalServerHandle::~LocalServerHandle() = default;

std::unique_ptr<LocalServerHandle> StartLocalServer() {
  auto presence = std::make_unique<presence::PresenceMapping>(presence::kServerWithClient);

  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  const std::filesystem::path folder = current / "server";
  Logger::Info(L"Starting Server...");
  pid_t pid = -1;
  if (!error) pid = Spawn(folder / "server", folder);
  if (pid < 0) {
    Logger::Error("Cannot start the local server: %s", std::strerror(errno));
  } else {
    // Reap only this child, whenever it ends.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return std::make_unique<LocalServerHandle>(std::move(presence), pid);
}
