#pragma once
// Child processes tied to the test process that starts them, so that none outlives it however
// it ends (a crash, an abort, a SIGKILL from a timeout, an exit that runs no destructor):
// - every child is made with a death signal (SIGKILL once its parent is gone), set in the child
//   before its exec, with a check for a parent that died before that. The signal comes when
//   the thread that started the child ends, not the process: children are therefore started by
//   one thread of the test process's own that lives as long as it does, whichever thread asks
//   for them (sharing the process's memory until their exec, as posix_spawn does, so that a
//   start costs no copy of a large test process);
// - every child's environment carries the test process's tie mark, and so does whatever the
//   child starts in turn (a client's own local server); a sweeper process, forked once per test
//   process into a session of its own (a signal to the test's process group or session does
//   not end it), waits for the test process's end and then kills every process that still
//   carries its mark, wherever it was reparented to, through a pidfd taken before its
//   environment is read (a pid reused meanwhile is never hit);
// - every child starts with no signal blocked and every signal at its default action, as
//   posix_spawn's POSIX_SPAWN_SETSIGMASK and POSIX_SPAWN_SETSIGDEF leave it.
// Children are reaped by the caller (waitpid), as with posix_spawn.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct TiedChildSpec {
  // argv[0]: a path, or a name looked up in the PATH (of `env` when it sets one).
  std::vector<std::string> argv{};
  // The whole environment (the tie mark is added); nothing: the test process's own.
  std::optional<std::vector<std::string>> env{};
  // The working folder; empty: the test process's.
  std::filesystem::path dir{};
  // Descriptor set-up in the child, in order: a file opened on a descriptor, or a descriptor
  // duplicated onto another one (onto itself: kept open across the exec).
  struct Open {
    int fd;
    std::string path;
    int flags;
    mode_t mode = 0600;
  };
  struct Dup {
    int from;
    int to;
  };
  std::vector<std::variant<Open, Dup>> fds{};
};

// Starts the program. 0 and its pid once it runs the program (its exec succeeded), else the
// error number (for instance ENOENT for a program that is not there) and no child is left.
int SpawnTied(const TiedChildSpec& spec, pid_t* pid);

// A helper program run to its end within a time limit.
struct TiedRun {
  // The wait status once it ended in time; nothing when it could not be started or ran past
  // its limit (it was then killed and reaped).
  std::optional<int> status;
  bool timed_out = false;
  int spawn_error = 0;
  // Its standard output, when asked for.
  std::string output;
  // The exit code when it exited, else -1.
  int ExitCode() const;
};
TiedRun RunTied(TiedChildSpec spec, std::chrono::milliseconds limit, bool capture_output);

// The wait status of a child once it ended within the time (it is then reaped), else nothing.
std::optional<int> WaitTiedChild(pid_t pid, std::chrono::milliseconds timeout);

// The end of a process that this process, a subreaper (PR_SET_CHILD_SUBREAPER), adopted or is
// about to adopt once its parent is gone: its wait status once it ended and was reaped here;
// nothing when it still ran at the end of the time.
std::optional<int> WaitAdopted(pid_t pid, std::chrono::milliseconds timeout);

// The environment entry ("NAME=value") that every tied child of this process carries.
const std::string& TieMark();
// The processes (zombies aside) whose environment holds that entry.
std::vector<pid_t> ProcessesCarrying(const std::string& mark);

// For a child made by a bare fork() that runs on without an exec: ends with its parent, whose
// pid the parent took before the fork. A change of the child's user or group ids (setuid,
// setgid) clears the death signal: the child calls this again after one.
inline void TieForkedChild(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
}
