// The client's start-up figures, measured on the real program with its real local server, each
// run from a fresh tree on a display of its own: time from start to the title screen, from
// Enter to logged in on loopback, and the client's memory at the title.
//
//   client_start_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/app/client_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::printf("run  start->title(ms)  enter->world(ms)  rss_at_title(MiB)\n");
  for (int run = 0; run < runs; ++run) {
    ClientTree tree;
    VirtualDisplay display;
    const auto start = Clock::now();
    ClientProcess client(tree, display);
    if (!client.WaitForLog("Screen: title", 120s, 1)) {
      std::fprintf(stderr, "no title screen:\n%s\n", client.Log().c_str());
      return 1;
    }
    const auto title = Clock::now();
    std::this_thread::sleep_for(1s);  // let the title settle before reading the memory
    const size_t rss = ResidentKiB(client.pid());
    const auto enter = Clock::now();
    client.Key("Return");
    if (!client.WaitForLog("Screen: world", 120s, 1)) {
      std::fprintf(stderr, "no world screen:\n%s\n", client.Log().c_str());
      return 1;
    }
    const auto world = Clock::now();
    // Enter's measure includes the 31 frames of the title's fade (about 0.5 s at 60 Hz).
    std::printf("%3d  %16.0f  %16.0f  %17.1f\n", run, Ms(title - start), Ms(world - enter),
                rss / 1024.0);
  }
  return 0;
}
