#pragma once
// The server that every client starts for itself. The presence object tells that server that
// its client still runs: it exists exactly as long as the LocalServerHandle lives (and vanishes
// at once when the client dies in any way), and the server stops by itself within about four
// seconds once it is gone. The client never waits for, signals or talks to the server but
// through the network. Main thread.
#include <sys/types.h>

#include <memory>

#include "common/presence_mapping.h"

class LocalServerHandle {
 public:
  LocalServerHandle(std::unique_ptr<presence::PresenceMapping> presence, pid_t pid);
  ~LocalServerHandle();
  LocalServerHandle(const LocalServerHandle&) = delete;
  LocalServerHandle& operator=(const LocalServerHandle&) = delete;

  // The server's process id, -1 when it could not be started.
  pid_t pid() const { return pid_; }

 private:
  std::unique_ptr<presence::PresenceMapping> presence_mapping_;
  pid_t pid_;
};

// Creates the presence object, then starts ./server/server (the absolute path under the
// working directory) in the working directory ./server: no shell, no arguments, standard
// streams on /dev/null, no descriptor above 2 inherited. Throws std::system_error when the
// presence object cannot be created (another client holds it), and then starts nothing. A server
// that cannot be started is not reported beyond the log. The child is reaped by a thread of
// its own, so it never lingers as a zombie; no other child is touched.
std::unique_ptr<LocalServerHandle> StartLocalServer();
