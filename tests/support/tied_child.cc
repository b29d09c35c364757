#include "tests/support/tied_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "tests/support/deadline.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Closes every descriptor from `first` up but `keep`: close_range in two spans, a loop where
// the kernel has none.
void CloseAllFrom(int first, int keep) {
  const bool ranged = (keep <= first || ::syscall(SYS_close_range, first, keep - 1, 0) == 0) &&
                      ::syscall(SYS_close_range, keep < first ? first : keep + 1, ~0U, 0) == 0;
  if (ranged) return;
  for (int fd = first; fd < 65536; ++fd) {
    if (fd != keep) ::close(fd);
  }
}

// Async-signal-safe pieces for the sweeper, which runs in a fork of a threaded process.
void WriteText(int fd, const char* text) {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  while (n > 0) {
    const ssize_t w = ::write(fd, text, n);
    if (w <= 0 && errno != EINTR) return;
    if (w > 0) {
      text += w;
      n -= static_cast<size_t>(w);
    }
  }
}

// True when /proc/<pid>/environ holds `mark` as one whole entry; `buffer` is the caller's, for
// no allocation is made here.
bool EnvironHolds(const char* pid_text, const char* mark, size_t mark_size, char* buffer,
                  size_t buffer_size) {
  if (buffer_size < mark_size + 64) return false;
  char path[64] = "/proc/";
  size_t at = 6;
  for (const char* p = pid_text; *p != '\0' && at < 40; ++p) path[at++] = *p;
  const char tail[] = "/environ";
  for (size_t i = 0; i < sizeof tail; ++i) path[at++] = tail[i];
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The entries are NUL-terminated. The buffer starts with a NUL standing for the end of the
  // entry before the first; each read is appended behind what is kept of the one before (its
  // last mark_size + 1 bytes, the start of any entry not yet seen whole).
  size_t size = 1;
  buffer[0] = '\0';
  bool found = false;
  for (bool end = false; !found && !end;) {
    const ssize_t n = ::read(fd, buffer + size, buffer_size - size - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      end = true;
      buffer[size++] = '\0';  // ends a last entry that has no NUL of its own
    } else {
      size += static_cast<size_t>(n);
    }
    // A NUL, the mark, and the NUL after it.
    for (size_t i = 0; i + mark_size + 1 < size && !found; ++i) {
      found = buffer[i] == '\0' && buffer[i + 1 + mark_size] == '\0' &&
              std::memcmp(buffer + i + 1, mark, mark_size) == 0;
    }
    const size_t keep = size < mark_size + 1 ? size : mark_size + 1;
    std::memmove(buffer, buffer + size - keep, keep);
    size = keep;
  }
  ::close(fd);
  return found;
}

// A record of getdents64.
struct LinuxDirent {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Kills every process but this one that carries the mark; the number killed. No allocation.
int KillCarriers(const char* mark, size_t mark_size, int report_fd, const char* who) {
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  int killed = 0;
  alignas(LinuxDirent) static char entries[1 << 15];
  const pid_t self = ::getpid();
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const LinuxDirent*>(entries + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      bool numeric = name[0] != '\0';
      long pid = 0;
      for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') numeric = false;
        pid = pid * 10 + (*p - '0');
      }
      if (!numeric || pid == self) continue;
      // The process is held by a descriptor before its environment is read: a signal through
      // it reaches that process or none (ESRCH once it ended), never another that took its pid
      // since. Alive when the signal goes, it was alive when its environment was read.
      const int process = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
      if (process < 0) continue;
      static char environ_buffer[1 << 16];
      const bool carries = EnvironHolds(name, mark, mark_size, environ_buffer, sizeof environ_buffer);
      const bool hit = carries && ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0) == 0;
      ::close(process);
      if (hit) {
        ++killed;
        if (report_fd >= 0) {
          WriteText(report_fd, "tied children: killed process ");
          WriteText(report_fd, name);
          WriteText(report_fd, ", left behind by ");
          WriteText(report_fd, who);
          WriteText(report_fd, "\n");
        }
      }
    }
  }
  ::close(dir);
  return killed;
}

// The sweeper's whole life, in the fork: waits for the end of its parent (the read end of a
// pipe whose only writer is the parent sees its end), then kills what carries the mark until
// nothing does.
[[noreturn]] void Sweep(int read_end, const char* mark, size_t mark_size, const char* who) {
  const int null = ::open("/dev/null", O_RDWR);
  if (null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
  }
  // Nothing of the test process's stays open here (a listening socket, a pipe whose end a test
  // waits for), apart from the pipe and the standard error for the report.
  CloseAllFrom(3, read_end);
  // A session of its own: what ends the test process's group or session (a terminal's ^C or
  // ^\, a timeout's SIGTERM or SIGKILL to the group, a hang-up) does not reach the sweeper.
  ::setsid();
  // A report to a standard error whose reader has gone must not end the sweep.
  ::signal(SIGPIPE, SIG_IGN);
  char byte;
  for (;;) {
    const ssize_t n = ::read(read_end, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  // A process that was starting a child of its own when it was killed cannot start more, but
  // one in the middle of an exec shows no environment for a moment: the rounds go on until two
  // in a row, a little apart, find nothing.
  for (int round = 0, quiet = 0; round < 50 && quiet < 2; ++round) {
    if (KillCarriers(mark, mark_size, 2, who) == 0) {
      ++quiet;
      const timespec pause{0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    } else {
      quiet = 0;
    }
  }
  ::_exit(0);
}

std::string FindProgram(const std::string& name, const std::optional<std::vector<std::string>>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string path;
  bool set = false;
  if (env) {
    for (const auto& e : *env) {
      if (e.starts_with("PATH=")) {
        path = e.substr(5);
        set = true;
      }
    }
  }
  if (!set) {
    const char* own = std::getenv("PATH");
    path = own != nullptr ? own : "/usr/local/bin:/usr/bin:/bin";
  }
  size_t start = 0;
  for (;;) {
    const size_t end = path.find(':', start);
    std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// Reads until the pipe's write ends are all closed, or the time has passed.
void WaitForEnd(int read_end, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{read_end, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    char byte;
    const ssize_t n = ::read(read_end, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

// One request to the starting thread.
struct Request {
  const TiedChildSpec* spec = nullptr;
  pid_t pid = -1;
  int error = 0;
  bool done = false;
};

// The test process's tie: its mark, its sweeper and the thread that starts every child. Made
// once per process (a forked test process, as a death test is, makes its own) and never
// destroyed, so that the thread outlives everything that may still ask for a child.
class Tie {
 public:
  static Tie& Get() {
    static std::mutex made_mutex;
    static std::atomic<Tie*> current{nullptr};
    Tie* tie = current.load();
    if (tie != nullptr && tie->owner_ == ::getpid()) return *tie;
    std::lock_guard lock(made_mutex);
    tie = current.load();
    if (tie == nullptr || tie->owner_ != ::getpid()) {
      tie = new Tie();  // for good: see above
      current.store(tie);
    }
    return *tie;
  }

  const std::string& mark() const { return mark_; }

  int Spawn(const TiedChildSpec& spec, pid_t* pid) {
    Request request;
    request.spec = &spec;
    std::unique_lock lock(mutex_);
    queue_.push_back(&request);
    changed_.notify_all();
    changed_.wait(lock, [&] { return request.done; });
    *pid = request.pid;
    return request.error;
  }

 private:
  Tie() : owner_(::getpid()) {
    std::random_device random;
    mark_ = "QQO_TIED_TO_" + std::to_string(owner_) + "_" + std::to_string(random()) + "=1";
    StartSweeper();
    std::thread([this] { Serve(); }).detach();
  }

  void StartSweeper() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    who_ = "process " + std::to_string(owner_);
    // Everything the fork uses is made before it.
    const char* mark = mark_.c_str();
    const size_t mark_size = mark_.size();
    const char* who = who_.c_str();
    // The sweeper starts with a copy of every descriptor of this process (a lock a test holds,
    // a listening socket) and closes them at once; until it has, a test could see them still
    // held. The fork's copy of `closed`'s write end goes with them, so its read end sees its end
    // once they are all closed.
    int closed[2];
    const bool wait_closed = ::pipe2(closed, O_CLOEXEC) == 0;
    const pid_t sweeper = ::fork();
    if (sweeper == 0) Sweep(fds[0], mark, mark_size, who);
    ::close(fds[0]);
    if (wait_closed) {
      ::close(closed[1]);
      char byte;
      while (sweeper > 0) {
        const ssize_t n = ::read(closed[0], &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      ::close(closed[0]);
    }
    // The write end stays open in this process alone (close-on-exec for every child) until it
    // ends.
    if (sweeper < 0) ::close(fds[1]);
  }

  void Serve() {
    for (;;) {
      Request* request = nullptr;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty(); });
        request = queue_.front();
        queue_.pop_front();
      }
      request->error = Start(*request->spec, &request->pid);
      std::lock_guard lock(mutex_);
      request->done = true;
      changed_.notify_all();
    }
  }

  int Start(const TiedChildSpec& spec, pid_t* pid_out) {
    *pid_out = -1;
    if (spec.argv.empty()) return EINVAL;
    const std::string program = FindProgram(spec.argv[0], spec.env);
    if (program.empty()) return ENOENT;
    std::vector<std::string> args = spec.argv;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    if (spec.env) {
      env_text = *spec.env;
    } else {
      for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    }
    env_text.push_back(mark_);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = spec.dir.string();
    std::vector<ChildStart::Action> actions;
    for (const auto& action : spec.fds) {
      ChildStart::Action out;
      if (const auto* open = std::get_if<TiedChildSpec::Open>(&action)) {
        out = {true, open->fd, -1, open->path.c_str(), open->flags, open->mode};
      } else {
        const auto& dup = *std::get_if<TiedChildSpec::Dup>(&action);
        out = {false, dup.to, dup.from, nullptr, 0, 0};
      }
      actions.push_back(out);
    }
    ChildStart start{program.c_str(), argv.data(), envp.data(), dir.empty() ? nullptr : dir.c_str(),
                     actions.data(), actions.size(), ::getpid(), 0};

    // As posix_spawn does: the child shares this memory until its exec (no copy of this
    // process's pages) and this thread waits until then, so that the child's error is known.
    if (stack_ == nullptr) {
      stack_ = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                      -1, 0);
      if (stack_ == MAP_FAILED) {
        stack_ = nullptr;
        return ENOMEM;
      }
    }
    // Every signal is held back from here until the child has put its own signal state in
    // order: a handler of this process's must not run in the child, on this memory.
    // The vfork wait ends at the exec's point of no return, a moment before the exec closes the
    // close-on-exec descriptors (a lock the test holds, a listening socket): the child's copy of
    // this pipe's write end closes with them, so its end tells when the child holds none of them.
    int exec_closed[2];
    const bool watch_exec = ::pipe2(exec_closed, O_CLOEXEC) == 0;
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::clone(&ChildMain, static_cast<char*>(stack_) + kStackSize,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (watch_exec) {
      ::close(exec_closed[1]);
      // A bare fork of the test process made meanwhile holds a copy too: the wait is bounded.
      if (pid >= 0 && start.error == 0) WaitForEnd(exec_closed[0], 5s);
      ::close(exec_closed[0]);
    }
    if (pid < 0) return clone_error;
    if (start.error != 0) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return start.error;
    }
    *pid_out = pid;
    return 0;
  }

  static constexpr size_t kStackSize = 256 * 1024;
  // What the child needs, all made before it starts.
  struct ChildStart {
    struct Action {
      bool open;
      int fd;
      int from;
      const char* path;
      int flags;
      mode_t mode;
    };
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* dir;
    const Action* actions;
    size_t action_count;
    pid_t parent;
    // Written by the child when it cannot run the program.
    volatile int error;
  };

  // The kernel's own form of a signal action (SIG_DFL, no flags, nothing blocked in a handler).
  struct KernelSigaction {
    void (*handler)(int) = SIG_DFL;
    unsigned long flags = 0;
    void (*restorer)() = nullptr;
    uint64_t mask = 0;
  };
  // The signals are numbered 1 to 64.
  static constexpr int kSignals = 65;

  // The child, before its exec: system calls only (no allocation, no library state), as it
  // runs in this process's memory.
  static int ChildMain(void* arg) {
    auto* start = static_cast<ChildStart*>(arg);
    const auto fail = [start](long result) {
      if (result >= 0) return false;
      start->error = errno != 0 ? errno : EINVAL;
      return true;
    };
    // As posix_spawn with POSIX_SPAWN_SETSIGDEF and POSIX_SPAWN_SETSIGMASK: every signal back
    // to its default action (an ignored one stays ignored through an exec otherwise), then
    // none blocked, whatever the thread that started children had set.
    for (int signal = 1; signal < kSignals; ++signal) {
      if (signal == SIGKILL || signal == SIGSTOP) continue;
      const KernelSigaction default_action{};
      ::syscall(SYS_rt_sigaction, signal, &default_action, nullptr, sizeof(uint64_t));
    }
    const uint64_t none = 0;
    if (fail(::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none))) return 127;
    if (fail(::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0))) return 127;
    // The test process ended before the line above: nothing would end this child then.
    if (::syscall(SYS_getppid) != start->parent) {
      start->error = ESRCH;
      return 127;
    }
    for (size_t i = 0; i < start->action_count; ++i) {
      const ChildStart::Action& action = start->actions[i];
      if (action.open) {
        const long fd = ::syscall(SYS_openat, AT_FDCWD, action.path, action.flags, action.mode);
        if (fail(fd)) return 127;
        if (fd != action.fd) {
          if (fail(::syscall(SYS_dup2, fd, action.fd))) return 127;
          ::syscall(SYS_close, fd);
        }
      } else if (action.from == action.fd) {
        const long flags = ::syscall(SYS_fcntl, action.fd, F_GETFD);
        if (fail(flags) || fail(::syscall(SYS_fcntl, action.fd, F_SETFD, flags & ~FD_CLOEXEC))) {
          return 127;
        }
      } else if (fail(::syscall(SYS_dup2, action.from, action.fd))) {
        return 127;
      }
    }
    if (start->dir != nullptr && fail(::syscall(SYS_chdir, start->dir))) return 127;
    fail(::syscall(SYS_execve, start->program, start->argv, start->envp));
    return 127;
  }

  void* stack_ = nullptr;
  const pid_t owner_;
  std::string mark_;
  std::string who_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Request*> queue_;
};

}  // namespace

int SpawnTied(const TiedChildSpec& spec, pid_t* pid) { return Tie::Get().Spawn(spec, pid); }

const std::string& TieMark() { return Tie::Get().mark(); }

int TiedRun::ExitCode() const { return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; }

std::optional<int> WaitTiedChild(pid_t pid, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    int status = 0;
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid) return status;
    if (reaped < 0 && errno != EINTR) return std::nullopt;
    if (deadline.Passed()) return std::nullopt;
    std::this_thread::sleep_for(1ms);
  }
}

std::optional<int> WaitAdopted(pid_t pid, std::chrono::milliseconds timeout) {
  const Deadline deadline(timeout);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    if (deadline.Passed()) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

TiedRun RunTied(TiedChildSpec spec, std::chrono::milliseconds limit, bool capture_output) {
  TiedRun run;
  int out[2] = {-1, -1};
  if (capture_output) {
    if (::pipe2(out, O_CLOEXEC) != 0) {
      run.spawn_error = errno;
      return run;
    }
    // First, so that the caller's own set-up finds its standard output on the pipe.
    std::vector<std::variant<TiedChildSpec::Open, TiedChildSpec::Dup>> fds(1 + spec.fds.size());
    fds[0].emplace<TiedChildSpec::Dup>(out[1], 1);
    std::copy(spec.fds.begin(), spec.fds.end(), fds.begin() + 1);
    spec.fds.swap(fds);
  }
  pid_t pid = -1;
  run.spawn_error = SpawnTied(spec, &pid);
  if (capture_output) ::close(out[1]);
  const Deadline deadline(limit);
  if (run.spawn_error == 0 && capture_output) {
    // Until the output ends (the helper and whatever it left holding the pipe are gone) or
    // the time is up.
    char buffer[65536];
    for (;;) {
      pollfd wait{out[0], POLLIN, 0};
      const int ready = ::poll(&wait, 1, deadline.PollMs());
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      run.output.append(buffer, static_cast<size_t>(n));
    }
  }
  if (capture_output) ::close(out[0]);
  if (run.spawn_error != 0) return run;
  run.status = WaitTiedChild(pid, deadline.Left());
  if (!run.status) {
    run.timed_out = true;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return run;
}

std::vector<pid_t> ProcessesCarrying(const std::string& mark) {
  std::vector<pid_t> found;
  std::vector<char> buffer(1 << 16);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (EnvironHolds(name.c_str(), mark.c_str(), mark.size(), buffer.data(), buffer.size())) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}
