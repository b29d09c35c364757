// Stands in for a test process that is killed with its whole process group (a timeout's or a
// terminal's signal to the group): in a group of its own, it has a tied shell leave an orphan
// in a session of its own, as a program that makes itself a daemon does, tells the test that
// started it the orphan's pid and its own tie mark, and waits for the signal.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/deadline.h"
#include "tests/support/read_line.h"
#include "tests/support/tied_child.h"

int main() {
  using namespace std::chrono_literals;
  if (::setpgid(0, 0) != 0) return 2;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return 2;
  pid_t shell = -1;
  if (SpawnTied({.argv = {"sh", "-c", "setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $!"},
                 .fds = {TiedChildSpec::Dup{out[1], 1}}},
                &shell) != 0) {
    return 3;
  }
  ::close(out[1]);
  const std::optional<std::string> line = ReadLineWithin(out[0], 60s);
  ::close(out[0]);
  // The shell ends once it started the orphan: nothing is left to end it but the sweeper.
  if (!line || !WaitTiedChild(shell, 60s)) return 4;
  const pid_t orphan = static_cast<pid_t>(std::stol(*line));
  // Until it runs sleep (it left the session on the way) and its environment shows the mark.
  const std::string command_line = "/proc/" + std::to_string(orphan) + "/cmdline";
  for (const Deadline deadline(60s);;) {
    std::ifstream in(command_line, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<pid_t> carriers = ProcessesCarrying(TieMark());
    if (text == std::string("sleep\0" "600\0", 10) &&
        std::find(carriers.begin(), carriers.end(), orphan) != carriers.end()) {
      break;
    }
    if (deadline.Passed()) return 5;
    std::this_thread::sleep_for(5ms);
  }
  std::printf("mark %s\norphan %d\nready\n", TieMark().c_str(), static_cast<int>(orphan));
  std::fflush(stdout);
  for (;;) ::pause();
}
