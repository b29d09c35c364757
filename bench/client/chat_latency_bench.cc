// The chat path's latency, end to end on loopback: two real clients on one real server, each on
// a display of its own; a line typed into A's chat box and sent with Enter, until B's log shows
// the received JSON. The time runs from the moment the press of Enter is handed to xdotool (the
// client acts on the frame that sees the key down), so it includes xdotool's own start (a few ms), A's
// next frame, the server's relay and B's next frame.
//
//   chat_latency_bench [messages]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client/client_process.h"
#include "tests/support/server/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 10;
  ServerProcess server;
  ClientTree tree_a, tree_b;
  tree_a.UseServer(server.port());
  tree_b.UseServer(server.port());
  VirtualDisplay display_a, display_b;
  ClientProcess a(tree_a, display_a);
  ClientProcess b(tree_b, display_b);
  if (!EnterWorld(a, 120s) || !EnterWorld(b, 120s) || !a.WaitForLog("appears", 30s)) {
    std::fprintf(stderr, "the clients did not meet:\n%s\n", a.Log().c_str());
    return 1;
  }
  std::this_thread::sleep_for(1s);
  std::vector<double> ms;
  for (int i = 0; i < messages; ++i) {
    const std::string text = "latency" + std::to_string(i) + "x";
    a.Type(text);
    a.Focus();
    const auto sent = Clock::now();
    display_a.Xdo({"keydown", "Return"});
    bool arrived = false;
    while (!arrived && Clock::now() - sent < 20s) {
      arrived = b.Log().find(text) != std::string::npos;
      if (!arrived) std::this_thread::sleep_for(1ms);
    }
    const auto received = Clock::now();
    display_a.Xdo({"keyup", "Return"});
    if (!arrived) {
      std::fprintf(stderr, "message %d did not arrive\n", i);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(received - sent).count());
    std::this_thread::sleep_for(200ms);
  }
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  std::printf("chat latency over %d messages: mean %.1f ms, p50 %.1f ms, max %.1f ms\n", messages,
              sum / ms.size(), ms[ms.size() / 2], ms.back());
  return 0;
}
