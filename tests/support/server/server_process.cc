/*
 * Starts a server program as a tied child in a folder of its own, with a written config.json and a
 * private runtime folder, and gives tests ways to reach and watch it: a UDP datagram query, a TCP
 * connect, a look at the kernel's listening table, and its log and standard output files. The
 * constructor picks a port, writes the config, spawns the process and polls until it answers,
 * retrying when it loses a port race. WaitExit reaps the process once and caches its exit code;
 * Running, Signal and the destructor all rely on that cache, so a reaped process is not signalled
 * again.
 */
#include "tests/support/server/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/count_occurrences.h"
#include "tests/support/environment.h"
#include "tests/support/logs.h"
#include "tests/support/tied_child.h"
#include "tests/support/deadline.h"

namespace {

using namespace std::chrono_literals;

}  // namespace


void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself holds `from` is not
  // replaced again; replacing "@PORT@" with "8080" in "a@PORT@b" gives "a8080b".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

uint16_t FindFreePort() {
  // Binding port 0 lets the kernel pick a free port, which getsockname reads back; up to 50 picks
  // are tried before giving up.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(tcp);
      continue;
    }
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The UDP port of the same number must be free too, since the server is also queried over UDP
    // on its port.
    const bool udp_free = ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(udp);
    ::close(tcp);
    // Both sockets are closed before the number is returned, so another process can still take it;
    // the ServerProcess constructor retries for that case.
    if (udp_free) return ntohs(address.sin_port);
  }
  throw std::runtime_error("no free port");
}

void AddLoopbackLoginBound(std::string& config) {
  const size_t open = config.find_first_not_of(" \t\r\n");
  // Only a config whose first non-blank character is '{' is changed; anything else is left as it
  // is.
  if (open == std::string::npos || config[open] != '{') return;
  std::string keys;
  const auto add = [&](const char* key, const char* entries) {
    // A key already named anywhere in the text is left alone. For the first entry only login_burst
    // is looked for, so if it is present, logins_per_second is not added either.
    if (config.find(std::string("\"") + key + "\"") != std::string::npos) return;
    keys += (keys.empty() ? "" : ", ") + std::string(entries);
  };
  add("login_burst", "\"login_burst\": 100000, \"logins_per_second\": 100000");
  add("waiting_per_address", "\"waiting_per_address\": 100000");
  add("sessions_per_address", "\"sessions_per_address\": 100000");
  if (keys.empty()) return;
  const size_t next = config.find_first_not_of(" \t\r\n", open + 1);
  // Chooses the separator: "{}" becomes "{"login_burst": 100000, ..., "sessions_per_address":
  // 100000}", while "{"port": 1}" gets the keys followed by ", " in front of "port".
  const bool empty = next != std::string::npos && config[next] == '}';
  config.insert(open + 1, keys + (empty ? "" : ", "));
}

ServerProcess::ServerProcess(Options options) {
  // A port taken by someone else between the choice and the server's bind: try another one.
  for (int attempt = 0;; ++attempt) {
    port_ = options.port != 0 ? options.port : FindFreePort();
    if (options.config) {
      std::string config = *options.config;
      ReplaceAll(config, "@PORT@", std::to_string(port_));
      if (options.loopback_logins) AddLoopbackLoginBound(config);
      std::ofstream(dir() / "config.json", std::ios::binary | std::ios::trunc) << config;
    }
    Spawn(options);
    if (!options.wait_ready) return;
    const Deadline deadline(30s);
    while (!deadline.Passed() && Running()) {
      // The default server counts as ready when it answers the UDP query within 100 ms; any other
      // program is probed with a TCP connect every 20 ms.
      if (options.program.empty() ? QueryInfo(100ms).has_value() : Accepts()) return;
      if (!options.program.empty()) std::this_thread::sleep_for(20ms);
    }
    if (Running()) {
      // No destructor runs for a constructor that throws: the process is ended and reaped here.
      Signal(SIGKILL);
      WaitExit(5s);
      throw std::runtime_error("the server did not answer in time:\n" + Log());
    }
    // Another try happens only for a port chosen here whose server logged a bind failure, and
    // there are at most four starts in all.
    if (options.port != 0 || attempt == 3 || Log().find("bind: ") == std::string::npos) {
      throw std::runtime_error("the server ended at start:\n" + Log());
    }
    // The old log is removed, so the next attempt's Log() holds no "bind: " left from this one.
    std::filesystem::remove_all(dir() / "log");
  }
}

ServerProcess::~ServerProcess() {
  // A set exit code means the process is already reaped. Otherwise it gets SIGTERM, then SIGKILL
  // if it has not ended within 5 s.
  if (pid_ > 0 && !exit_code_) {
    Signal(SIGTERM);
    if (!WaitExit(5s)) {
      Signal(SIGKILL);
      WaitExit(5s);
    }
  }
  if (stdout_pipe_ >= 0) ::close(stdout_pipe_);
}

std::string ServerProcess::ReadStdoutPipe() {
  std::string taken;
  for (;;) {
    pollfd wait{stdout_pipe_, POLLIN, 0};
    // poll with no wait: only what is already in the pipe is taken, and the loop stops at end of
    // file or when nothing more is ready.
    if (stdout_pipe_ < 0 || ::poll(&wait, 1, 0) != 1) return taken;
    char buffer[4096];
    const ssize_t n = ::read(stdout_pipe_, buffer, sizeof buffer);
    if (n <= 0) return taken;
    taken.append(buffer, static_cast<size_t>(n));
  }
}

void ServerProcess::Spawn(const Options& options) {
  // A wrapper such as {"taskset", "-c", "0,1,2"} comes first and runs the program as its argument.
  std::vector<std::string> args = options.wrapper;
  args.push_back(options.program.empty() ? std::string(QQO_SERVER_PROGRAM) : options.program);

  const std::string runtime =
      options.runtime_dir.empty() ? runtime_.path().string() : options.runtime_dir;
  const std::vector<std::string> env_text = EnvironmentWith({"XDG_RUNTIME_DIR=" + runtime});

  // Tied to this process: it ends with it however this process ends.
  TiedChildSpec spec{
      .argv = args,
      .env = env_text,
      .dir = dir(),
      .fds = {TiedChildSpec::Open{1, (dir() / "stdout.txt").string(), O_WRONLY | O_CREAT | O_TRUNC},
              TiedChildSpec::Dup{1, 2}, TiedChildSpec::Open{0, "/dev/null", O_RDONLY}}};
  int pipe_ends[2] = {-1, -1};
  if (options.stdout_to_unread_pipe) {
    if (stdout_pipe_ >= 0) ::close(stdout_pipe_);
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    ::fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
    stdout_pipe_ = pipe_ends[0];
    // Replaces the stdout.txt entry; the Dup{1, 2} after it then sends standard error into the
    // pipe too.
    spec.fds[0] = TiedChildSpec::Dup{pipe_ends[1], 1};
  }
  const int started = SpawnTied(spec, &pid_);
  // The parent's copy of the write end is closed, so the read end sees end of file once the
  // child's copies are gone.
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  if (started != 0) throw std::runtime_error("cannot start " + args[0]);
  // Clears the previous attempt's result so that WaitExit and Signal act on the new process.
  exit_code_.reset();
}

std::optional<std::string> AskUdp(uint16_t port, std::string_view datagram,
                                  std::chrono::milliseconds timeout) {
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd wait{udp, POLLIN, 0};
  std::optional<std::string> reply;
  // A single wait: when no reply comes within the timeout, the result is empty.
  if (::poll(&wait, 1, static_cast<int>(timeout.count())) == 1) {
    char buffer[4096];
    const ssize_t n = ::recv(udp, buffer, sizeof buffer, 0);
    // An empty datagram gives an empty string, which is not the same as no reply; a reply longer
    // than 4096 bytes is cut short.
    if (n >= 0) reply.emplace(buffer, static_cast<size_t>(n));
  }
  ::close(udp);
  return reply;
}

std::optional<std::string> AskInfo(uint16_t port, std::chrono::milliseconds timeout) {
  return AskUdp(port, "\xE0", timeout);
}

bool AcceptsTcp(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A blocking connect to the loopback address; true only when a connection is made, and that
  // connection is closed at once.
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return accepted;
}

bool ListensOnTcp(uint16_t port) {
  // /proc/net/tcp: "sl local_address rem_address st ...", the address as hex "IP:PORT", state 0A
  // is LISTEN.
  char local_port[8];
  // The port as four upper-case hex digits, the way the table writes it: 8080 gives ":1F90".
  std::snprintf(local_port, sizeof local_port, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // Both the IPv4 and the IPv6 table are read, and a listener on any local address matches.
      if (state == "0A" && local.ends_with(local_port)) return true;
    }
  }
  return false;
}

std::optional<std::string> ServerProcess::QueryInfo(std::chrono::milliseconds timeout) {
  return AskInfo(port_, timeout);
}

bool ServerProcess::Accepts() const { return AcceptsTcp(port_); }

bool ServerProcess::Running() { return !WaitExit(0ms); }

std::optional<int> ServerProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  const std::optional<int> status = WaitTiedChild(pid_, timeout);
  if (!status) return std::nullopt;
  exit_code_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return exit_code_;
}

void ServerProcess::Signal(int signal) {
  // Once the process is reaped, its id may belong to another process, so it is not signalled.
  if (!exit_code_) ::kill(pid_, signal);
}

std::string ServerProcess::LogFileName() const {
  std::error_code ec;
  // The first entry the directory listing yields; a missing log folder gives an empty name instead
  // of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(dir() / "log", ec)) {
    return entry.path().filename().string();
  }
  return {};
}

std::string ServerProcess::Log() const { return ReadLogs(dir() / "log"); }

std::string ServerProcess::Stdout() const { return ReadWholeFile(dir() / "stdout.txt"); }

size_t ServerProcess::CountInLog(const std::string& text) const {
  return CountOccurrences(Log(), text);
}

bool ServerProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout,
                               size_t count) const {
  // Each poll reads the whole log again and counts afresh, so `count` is a total, not the number
  // of new occurrences since the call.
  return WaitUntil([&] { return CountInLog(text) >= count; }, timeout);
}
