#include "tests/support/server/local_server_starter_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "common/start_mark.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/read_line.h"
#include "tests/support/logs.h"
#include "tests/support/tied_child.h"
#include "tests/support/server/server_process.h"

namespace {

using namespace std::chrono_literals;

// True while the process is a child of this one that has not been reaped.
bool IsOwnChild(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

}  // namespace

LocalServerStarter::LocalServerStarter(std::string config) {
  was_subreaper_ = 0;
  ::prctl(PR_GET_CHILD_SUBREAPER, &was_subreaper_);
  EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

  port_ = FindFreePort();
  const std::filesystem::path server_dir = dir_.path() / "server";
  std::filesystem::create_directory(server_dir);
  std::filesystem::create_symlink(QQO_SERVER_PROGRAM, server_dir / "server");
  ReplaceAll(config, "@PORT@", std::to_string(port_));
  WriteFile(server_dir / "config.json", config);

  // The test's environment, with this object's runtime folder and without a start mark of its own.
  std::vector<std::string> env_text =
      EnvironmentWith({"XDG_RUNTIME_DIR=" + runtime_.path().string()}, {presence::kStartMarkVariable});
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return;
  }
  TiedChildSpec spec;
  spec.argv = {QQO_LOCAL_SERVER_STARTER};
  spec.env = std::move(env_text);
  spec.dir = dir_.path();
  // Its log goes nowhere; the server's process id comes on descriptor 3.
  spec.fds = {TiedChildSpec::Open{0, "/dev/null", O_RDONLY}, TiedChildSpec::Open{1, "/dev/null", O_WRONLY},
              TiedChildSpec::Dup{1, 2}, TiedChildSpec::Dup{out[1], 3}};
  const int error = SpawnTied(spec, &client_pid_);
  ::close(out[1]);
  if (error != 0) {
    client_pid_ = -1;
    ::close(out[0]);
    ADD_FAILURE() << "cannot start " << QQO_LOCAL_SERVER_STARTER << ": " << std::strerror(error);
    return;
  }
  const std::string line = ReadLineWithin(out[0], 30s).value_or("");
  ::close(out[0]);
  pid_t pid = -1;
  const auto [end, parse_error] = std::from_chars(line.data(), line.data() + line.size(), pid);
  if (parse_error == std::errc() && end == line.data() + line.size()) server_pid_ = pid;
  EXPECT_GT(server_pid_, 0) << "the stand-in client started no server";
}

LocalServerStarter::~LocalServerStarter() {
  KillClient();
  // A server that still runs is this process's child now; one that ended while its client lived
  // was reaped by the client, and its number is not signalled.
  if (server_pid_ > 0 && !server_exit_ && IsOwnChild(server_pid_)) {
    if (!WaitServerExit(0ms)) {
      ::kill(server_pid_, SIGKILL);
      WaitServerExit(10s);
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, was_subreaper_);
}

void LocalServerStarter::KillClient() {
  if (client_pid_ <= 0) return;
  ::kill(client_pid_, SIGKILL);
  while (::waitpid(client_pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  client_pid_ = -1;
}

std::optional<int> LocalServerStarter::WaitServerExit(std::chrono::milliseconds timeout) {
  if (server_exit_ || server_pid_ <= 0) return server_exit_;
  const std::optional<int> status = WaitTiedChild(server_pid_, timeout);
  if (status) server_exit_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return server_exit_;
}

std::string LocalServerStarter::ServerLog() const { return ReadLogs(dir_.path() / "server" / "log"); }
