#pragma once
// The server that every client starts for itself. The presence object tells that server that
// its client still runs: it exists exactly as long as the LocalServerHandle lives (and vanishes
// at once when the client dies in any way), and the server stops by itself within about four
// seconds once it is gone. A client that ends in order does not leave it to that: destroying the
// handle ends the server and reaps it. Beyond that the client talks to the server only through
// the network. Main thread.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "common/presence_mapping.h"

class LocalServerHandle {
 public:
  // How long a server has to end after SIGTERM before it is killed.
  static constexpr std::chrono::seconds kStopTimeout{3};

  // pid: the started server, -1 when none could be started. The handle reaps it, whenever it
  // ends.
  LocalServerHandle(std::unique_ptr<presence::PresenceMapping> presence, pid_t pid);
  // Ends the server if it still runs (SIGTERM; SIGKILL when it has not ended within
  // kStopTimeout), reaps it, then closes the presence object.
  ~LocalServerHandle();
  LocalServerHandle(const LocalServerHandle&) = delete;
  LocalServerHandle& operator=(const LocalServerHandle&) = delete;

  // The server's process id, -1 when it could not be started.
  pid_t pid() const { return pid_; }

 private:
  // The reaper thread: waits until the server ends, then reaps it. The pid is reaped only under
  // the mutex, so a signal sent under it never reaches another process that took the number.
  void Reap();
  // Sends the signal unless the server has been reaped already.
  void SignalUnlessEnded(int signal);

  std::unique_ptr<presence::PresenceMapping> presence_mapping_;
  const pid_t pid_;
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  std::thread reaper_;  // last: starts once everything above is set
};

// Creates the presence object, then starts ./server/server (the absolute path under the
// working directory) in the working directory ./server: no shell, no arguments, standard
// streams on /dev/null, no descriptor above 2 inherited, this process's environment with the
// start mark added (common/start_mark.h), so that the server knows from its first moment that a
// client started it. Throws std::system_error when the presence object cannot be created
// (another client holds it), and then starts nothing. A server that cannot be started is not
// reported beyond the log. No other child is touched.
std::unique_ptr<LocalServerHandle> StartLocalServer();
