// The client's start-up figures, measured on the real program with its real local server, each
// run from a fresh tree on a display of its own: time from start to the title screen with the
// shipped chat card alone and with ten cards (the chat card and nine more, each with a board and
// a label), the difference between the two, time from Enter to logged in on loopback (chat card
// alone), and the client's memory at the title in both trees.
//
//   client_start_bench [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client/client_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Start {
  double title_ms = 0;
  double rss_mib = 0;
  double world_ms = 0;  // only when asked for
};

// Starts the client in the tree, waits for the title (and, when asked, for the world after
// Enter). False when a screen does not come.
bool MeasureStart(ClientTree& tree, bool enter, Start* start) {
  VirtualDisplay display;
  const auto begin = Clock::now();
  ClientProcess client(tree, display);
  if (!client.WaitForLog("Screen: title", 120s, 1)) {
    std::fprintf(stderr, "no title screen:\n%s\n", client.Log().c_str());
    return false;
  }
  start->title_ms = Ms(Clock::now() - begin);
  std::this_thread::sleep_for(1s);  // let the title settle before reading the memory
  start->rss_mib = ResidentKiB(client.pid()) / 1024.0;
  if (!enter) return true;
  const auto pressed = Clock::now();
  client.Key("Return");
  if (!client.WaitForLog("Screen: world", 120s, 1)) {
    std::fprintf(stderr, "no world screen:\n%s\n", client.Log().c_str());
    return false;
  }
  start->world_ms = Ms(Clock::now() - pressed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  std::printf("run  title,chat card(ms)  title,10 cards(ms)  difference(ms)  enter->world(ms)"
              "  rss,chat card(MiB)  rss,10 cards(MiB)\n");
  for (int run = 0; run < runs; ++run) {
    Start alone, ten;
    {
      ClientTree tree;
      if (!MeasureStart(tree, true, &alone)) return 1;
    }
    {
      ClientTree tree;
      for (int i = 1; i <= 9; ++i) {
        const std::string name = "extra" + std::to_string(i);
        tree.AddCard(name, "/***MetaData***{\"name\": \"" + name + "\"}***MetaData***/\n"
                           "Card.board.add(new UI.Label({text: '" + name + "', top: 12}));\n");
      }
      if (!MeasureStart(tree, false, &ten)) return 1;
    }
    // Enter's measure includes the 31 frames of the title's fade (about 0.5 s at 60 Hz).
    std::printf("%3d  %19.0f  %18.0f  %14.0f  %16.0f  %18.1f  %17.1f\n", run, alone.title_ms,
                ten.title_ms, ten.title_ms - alone.title_ms, alone.world_ms, alone.rss_mib,
                ten.rss_mib);
  }
  return 0;
}
