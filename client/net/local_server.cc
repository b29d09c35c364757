/*
 * Starts the local server with posix_spawn and ties it to a LocalServerHandle, whose reaper thread
 * and destructor share a mutex, `ended_` and a condition variable. The reaper sets `ended_` only
 * after reaping the child under the mutex, and signals go out only under that mutex while `ended_`
 * is false. The destructor sends SIGTERM, waits up to kStopTimeout, sends SIGKILL if needed, joins
 * the reaper, and only then drops the presence mapping.
 */
#include "client/net/local_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/logger.h"
#include "common/start_mark.h"

extern char** environ;

namespace {

// Spawns the program with the folder as its working directory and this process's environment
// plus the start mark (this process's own environment stays without it); -1 (and errno) on
// failure.
pid_t Spawn(const std::filesystem::path& program, const std::filesystem::path& folder) {
  // envp points into the strings of `environment`, which live until posix_spawn has returned.
  std::vector<std::string> environment = presence::EnvironmentWithStartMark(environ);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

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
    // posix_spawn returns its error rather than setting errno; it is copied to errno for the
    // caller's strerror.
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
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
    : presence_mapping_(std::move(presence)), pid_(pid) {
  // Only a positive pid gets a reaper; with -1 the destructor finds no joinable thread and signals
  // nothing.
  if (pid_ > 0) reaper_ = std::thread([this] { Reap(); });
}

LocalServerHandle::~LocalServerHandle() {
  if (reaper_.joinable()) {
    SignalUnlessEnded(SIGTERM);
    bool ended = false;
    {
      std::unique_lock lock(mutex_);
      // False only when kStopTimeout passed and the reaper has not yet reaped, as for a server
      // that ignores SIGTERM.
      ended = ended_changed_.wait_for(lock, kStopTimeout, [this] { return ended_; });
    }
    if (!ended) {
      Logger::Error("the local server did not end within %d s: killing it",
                    static_cast<int>(kStopTimeout.count()));
      SignalUnlessEnded(SIGKILL);
    }
    reaper_.join();
  }
  // The presence object closes last, once no server of this client runs any more.
  presence_mapping_.reset();
}

void LocalServerHandle::Reap() {
  // Waits for the end without reaping, so that the pid stays this child's until the mutex is
  // held.
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its pid is not reused until waitpid runs under the
  // mutex; EINTR restarts the wait.
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  ended_changed_.notify_all();
}

void LocalServerHandle::SignalUnlessEnded(int signal) {
  std::lock_guard lock(mutex_);
  if (!ended_) ::kill(pid_, signal);
}

std::unique_ptr<LocalServerHandle> StartLocalServer() {
  auto presence = std::make_unique<presence::PresenceMapping>(presence::kServerWithClient);

  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  const std::filesystem::path folder = current / "server";
  Logger::Info(L"Starting Server...");
  pid_t pid = -1;
  // A failed current_path leaves pid at -1, which yields a handle without a reaper.
  if (!error) pid = Spawn(folder / "server", folder);
  if (pid < 0) Logger::Error("Cannot start the local server: %s", std::strerror(errno));
  return std::make_unique<LocalServerHandle>(std::move(presence), pid);
}
