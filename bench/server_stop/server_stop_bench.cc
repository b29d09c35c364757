// How soon the real server program stops once the client that started it is killed: the
// client's presence object is held by a stand-in process, killed after the server's watch has
// had its first look; the time from the kill to the server's exit is printed for each run (the
// watch looks every 4 s, so it lies between 0 and about 4 s).
//
//   server_stop_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/server/presence_holder_process.h"
#include "tests/support/server/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::printf("run  kill->exit(ms)\n");
  for (int run = 0; run < runs; ++run) {
    const TempDir runtime("runtime");
    PresenceHolder client(runtime.path().string());
    ServerProcess::Options options;
    options.runtime_dir = runtime.path().string();
    ServerProcess server(options);
    std::this_thread::sleep_for(4500ms);  // past the watch's first look
    client.Kill();
    const auto killed = Clock::now();
    if (!server.WaitExit(60s)) {
      std::fprintf(stderr, "the server still runs a minute after its client was killed:\n%s\n",
                   server.Log().c_str());
      return 1;
    }
    std::printf("%3d  %14.0f\n", run, Ms(Clock::now() - killed));
  }
  return 0;
}
