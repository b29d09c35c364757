// A stand-in for a test process that dies in the middle of its run: starts a display, a real
// client (with its own local server) and a real server through the tests' own helpers, tells
// the test that started it what it started, then dies the way its argument says, running no
// destructor. Arguments: the way to die (killed: waits for the test's SIGKILL; group: in a
// process group of its own, waits for the test's signal to the whole group; aborted; crashed;
// exited), then "main" or "thread" (the helpers are started from a thread that ends before the
// death). Beside them it leaves an orphan in a session of its own, as a program that makes
// itself a daemon does: only the sweeper ends that one.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/client/client_process.h"
#include "tests/support/client/virtual_display.h"
#include "tests/support/tied_child.h"
#include "tests/support/server/server_process.h"

namespace {

// The XDG_RUNTIME_DIR of a running process (the server's private folder), empty when unknown.
std::string RuntimeDirOf(pid_t pid) {
  const std::string text = ReadWholeFile("/proc/" + std::to_string(pid) + "/environ");
  const std::string key = "XDG_RUNTIME_DIR=";
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\0', at);
    const std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (entry.starts_with(key)) return entry.substr(key.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string death = argv[1];
  const bool from_thread = std::string(argv[2]) == "thread";
  if (death == "group" && ::setpgid(0, 0) != 0) return 2;

  // Made on the heap and never destroyed: nothing of them is ended in order.
  auto* display = new std::unique_ptr<VirtualDisplay>();
  auto* tree = new ClientTree();
  auto* client = new std::unique_ptr<ClientProcess>();
  auto* server = new std::unique_ptr<ServerProcess>();
  const auto start = [&] {
    *display = std::make_unique<VirtualDisplay>();
    *client = std::make_unique<ClientProcess>(*tree, **display);
    *server = std::make_unique<ServerProcess>();
  };
  if (from_thread) {
    std::thread(start).join();
  } else {
    start();
  }
  const pid_t local_server = (*client)->LocalServerPid(std::chrono::seconds(60));
  if (local_server <= 0 || !(*client)->Running()) return 3;
  const TiedRun shell =
      RunTied({.argv = {"sh", "-c", "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $!"}},
              std::chrono::seconds(60), true);
  const pid_t orphan = shell.ExitCode() == 0 ? static_cast<pid_t>(std::atol(shell.output.c_str())) : -1;
  // Until it runs sleep: it left the group and the session on the way.
  if (orphan <= 0 ||
      !WaitUntil([&] { return ReadWholeFile("/proc/" + std::to_string(orphan) + "/cmdline") ==
                              std::string("sleep\0" "600\0", 10); },
                 std::chrono::seconds(60))) {
    return 5;
  }

  std::printf("mark %s\n", TieMark().c_str());
  std::printf("pid client %d\npid local_server %d\npid server %d\npid display %d\npid orphan %d\n",
              static_cast<int>((*client)->pid()), static_cast<int>(local_server),
              static_cast<int>((*server)->pid()), static_cast<int>((*display)->pid()),
              static_cast<int>(orphan));
  for (const auto& folder : {tree->dir(), tree->runtime_dir(), tree->data_dir(), (*server)->dir()}) {
    std::printf("folder %s\n", folder.c_str());
  }
  const std::string server_runtime = RuntimeDirOf((*server)->pid());
  if (!server_runtime.empty()) std::printf("folder %s\n", server_runtime.c_str());
  std::printf("ready\n");
  std::fflush(stdout);
  // The test looks at everything while it runs, then says when to die (a byte, or the end of
  // the input).
  char go = 0;
  while (::read(0, &go, 1) < 0 && errno == EINTR) {
  }

  if (death == "aborted") std::abort();
  if (death == "crashed") ::raise(SIGSEGV);
  if (death == "exited") std::_Exit(4);
  for (;;) ::pause();  // "killed", "group": the test sends the signal
}
