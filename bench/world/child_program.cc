#include "child_program.h"

#include "tests/support/environment.h"
#include "tests/support/deadline.h"
#include "tests/support/tied_child.h"
#include "tests/support/server/server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

int Remaining(std::chrono::steady_clock::time_point deadline) { return Deadline(deadline).PollMs(); }

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    throw std::runtime_error("pipe failed");
  }
  // The bench's environment, with the entries given set anew.
  const std::vector<std::string> env_text = EnvironmentWith(environment);

  // Tied to the bench: the child ends with it however the bench ends.
  const TiedChildSpec spec{.argv = argv,
                           .env = env_text,
                           .fds = {TiedChildSpec::Dup{to_child[0], 0},
                                   TiedChildSpec::Dup{from_child[1], 1}}};
  const int error = SpawnTied(spec, &pid_);
  ::close(to_child[0]);
  ::close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
  if (error != 0) {
    ::close(input_);
    ::close(output_);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
}

ChildProgram::~ChildProgram() {
  if (input_ >= 0) ::close(input_);
  if (!Wait(5s)) {
    ::kill(pid_, SIGTERM);
    if (!Wait(5s)) {
      ::kill(pid_, SIGKILL);
      Wait(5s);
    }
  }
  if (output_ >= 0) ::close(output_);
}

bool ChildProgram::Fill(std::chrono::steady_clock::time_point deadline) {
  pollfd wait{output_, POLLIN, 0};
  if (::poll(&wait, 1, Remaining(deadline)) != 1) return false;
  char buffer[4096];
  const ssize_t n = ::read(output_, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> ChildProgram::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    if (!Fill(deadline)) return std::nullopt;
  }
}

std::string ChildProgram::ReadAll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Fill(deadline)) {
  }
  std::string all;
  all.swap(pending_);
  return all;
}

std::optional<int> ChildProgram::Wait(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  const std::optional<int> status = WaitTiedChild(pid_, timeout);
  if (!status) return std::nullopt;
  exit_code_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status);
  return exit_code_;
}
