// Stands in for a client at its start: starts its server with the client's own launch code (the
// presence object, then ./server/server below the working directory) and writes the server's
// process id, as one line on descriptor 3 (standard output carries the log), once the server
// process exists. Then it waits to be killed. The test starts it as a tied child, so it never
// outlives that test.
#include <unistd.h>

#include <csignal>
#include <string>

#include "client/net/local_server.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // as the client does
  const std::unique_ptr<LocalServerHandle> server = StartLocalServer();
  const std::string line = std::to_string(server->pid()) + "\n";
  if (::write(3, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
  ::close(3);
  for (;;) ::pause();
}
