#pragma once
// A stand-in client (local_server_starter) that starts the real server the way the client does,
// in a fresh folder whose ./server holds the server program and its config.json, with a private
// runtime folder for the presence object.
//
// For the object's lifetime this process adopts orphans (PR_SET_CHILD_SUBREAPER): when the test
// kills the stand-in client, its server becomes this process's child, so the test can wait for
// its end, and the object kills and reaps it if it still runs when the object goes. Should the
// test process die instead, the stand-in client dies with it and its server, no longer watched
// by anybody, stops by itself once the presence object is gone.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

class LocalServerStarter {
 public:
  // `config`: the server's config.json, "@PORT@" replaced by a free port. Returns once the
  // server process exists; the test fails (and the object holds no client) when it does not.
  explicit LocalServerStarter(std::string config = "{\"port\": @PORT@}");
  ~LocalServerStarter();
  LocalServerStarter(const LocalServerStarter&) = delete;
  LocalServerStarter& operator=(const LocalServerStarter&) = delete;

  uint16_t port() const { return port_; }
  pid_t server_pid() const { return server_pid_; }

  // SIGKILL to the stand-in client, which is reaped; its server is this process's child from
  // then on.
  void KillClient();
  // After KillClient: the server's exit code once it ended within the time (-1 for a signal),
  // else nothing.
  std::optional<int> WaitServerExit(std::chrono::milliseconds timeout);
  // The server's log (the only file under ./server/log).
  std::string ServerLog() const;

 private:
  TempDir dir_{"client"};
  TempDir runtime_{"runtime"};
  uint16_t port_ = 0;
  pid_t client_pid_ = -1;
  pid_t server_pid_ = -1;
  std::optional<int> server_exit_;
  int was_subreaper_ = 0;
};
