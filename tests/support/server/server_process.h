#pragma once
// The real server program, run for one test: in a fresh working folder with its own
// config.json, on a free port, with a private runtime folder (so no presence object of another
// test is seen), standard output kept in a file.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/wait_until.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

// Replaces every `from` in the text by `to`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);


// Puts bounds on login attempts and places by address that no test reaches in front of the keys
// of a config.json text that is a JSON object, for each bound it does not set itself
// ("login_burst", "waiting_per_address", "sessions_per_address").
void AddLoopbackLoginBound(std::string& config);

// A port on which both a TCP and a UDP socket can be bound right now.
uint16_t FindFreePort();

// Sends one datagram to the loopback port and returns the reply, or nothing when none came.
std::optional<std::string> AskUdp(uint16_t port, std::string_view datagram,
                                  std::chrono::milliseconds timeout);
// The information reply of a server on the loopback port (a datagram: no session is made), or
// nothing when none came within the time.
std::optional<std::string> AskInfo(uint16_t port, std::chrono::milliseconds timeout);
// True when a TCP connection to the loopback port is accepted (by the kernel: the listener may
// be stopped).
bool AcceptsTcp(uint16_t port);
// True while some socket of this machine listens on the TCP port, seen without connecting to it.
bool ListensOnTcp(uint16_t port);

class ServerProcess {
 public:
  struct Options {
    // config.json text; "@PORT@" is replaced by the chosen port. Nothing: no config.json.
    std::optional<std::string> config = "{\"port\": @PORT@}";
    // The runtime folder the server looks for the presence object in; empty: a private one.
    std::string runtime_dir;
    // Put in front of the program (for instance a prlimit call).
    std::vector<std::string> wrapper;
    // Wait until the server answers an information request.
    bool wait_ready = true;
    // Every test client comes from the same loopback address, so the server's bound on login
    // attempts and places by address would refuse a test's logins: while this is true, a
    // config.json that is a JSON object gets bounds that no test reaches for those it does not
    // set itself.
    bool loopback_logins = true;
    // A fixed port instead of a free one (39390 for the defaults).
    uint16_t port = 0;
    // Standard output (and error) into a pipe of one page that nobody reads unless the test
    // calls ReadStdoutPipe, instead of a file: a reader that stopped reading.
    bool stdout_to_unread_pipe = false;
    // Another program that reads its port from config.json the same way (a benchmark's
    // reference); it is ready once it accepts a TCP connection.
    std::string program;
  };

  ServerProcess() : ServerProcess(Options{}) {}
  explicit ServerProcess(Options options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // True once the program accepts a TCP connection on its port.
  bool Accepts() const;
  // The UDP information reply, or nothing when none came within the time.
  std::optional<std::string> QueryInfo(std::chrono::milliseconds timeout = std::chrono::seconds(2));
  // True while the process runs.
  bool Running();
  // The exit code once the process ended within the time (-1 for a signal), else nothing.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  void Signal(int signal);

  // The log file's text (the only file under ./log), and its name.
  std::string Log() const;
  std::string LogFileName() const;
  std::string Stdout() const;
  // With stdout_to_unread_pipe: what the pipe holds now (the server may write again once it is
  // read).
  std::string ReadStdoutPipe();
  // Waits until the log holds `text` (`count` times); false when the time ran out.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = kGenerousWait,
                  size_t count = 1) const;
  size_t CountInLog(const std::string& text) const;

 private:
  void Spawn(const Options& options);

  TempDir dir_{"server"};
  TempDir runtime_{"runtime"};
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  int stdout_pipe_ = -1;  // the read end, with stdout_to_unread_pipe
};
