// Frame time of the client's world screen (800 x 600, unpaced) with a busy card loaded beside
// the chat card, with a card that holds as many widgets as a card may (the widget card of the
// real-client tests, its board walked by every frame), and with the chat card under a flood of
// chat texts, and with a card whose received-JSON handler works 3 s at every call (it sends one
// text at the end, which the server relays back to it, so it is in its handler for the whole
// run; tests/support/client/slow_handler_card.h), against the same world with the chat card alone.
// The slow handler runs on the card's own thread: the goal is a world frame within 1.1 times the
// one without it. The busy card's interval callback busy-waits 4.5 s at every call
// (20 ms apart), so its engine is taken nearly all the time; the frame leaves such a card out
// instead of waiting for it, and the two figures should be close. The flood comes from another
// user on the server (a test client in this process) who sends chat texts of 256 KiB as fast as
// the client takes them, for the whole of the measured time: the command pump spends a few
// milliseconds a frame on them and leaves the rest queued, so the flooded frame should stay
// within a few milliseconds of the calm one. Run it under a display:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/<folder>/bin/busy_card_bench [options]
//
//   --seconds S   time measured in each world (15: three of the busy card's calls)
//   --keep        keep the working folders (the client's log and stdout) and print their path
//
// Each world runs in a child process of its own (this program again, with --world), from the
// client's libraries as in world_bench: the window, the managers, the cards of its working
// folder, the command pump with a network client to the real server program on loopback, then
// the world screen. The own character stands on the stage's first start point. Figures per
// world: wall time of a whole frame pass (messages, Flip, Clear, input, the world screen's
// Update and Draw): mean, median, 95th percentile, maximum; the main thread's CPU time per frame;
// for the busy world the number of the busy card's calls that ran meanwhile, for the flooded
// one the number of texts that the client took meanwhile.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_figures.h"
#include "child_program.h"
#include "client/script/ui_classes.h"
#include "tests/support/client/bounded_cards.h"
#include "tests/support/client/chat_flood.h"
#include "tests/support/client/file_tail.h"
#include "tests/support/client/slow_handler_card.h"
#include "tests/support/temp_dir.h"
#include "tests/support/server/server_process.h"
#include "world_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kBusyCard = R"JS(/***MetaData***
{"name": "busy", "autorun": true}
***MetaData***/
Card.board.add(new UI.Label({text: "busy card", width: 120, height: 20}));
var calls = 0;
Script.setInterval(function () {
  Script.print("busy call " + (++calls));
  var end = Date.now() + 4500;
  while (Date.now() < end) {}
}, 20);
)JS";

// The flooding user's character.
constexpr const char* kFloodModel = "char:\xE3\x82\xBD\xE3\x83\xA9\xE3\x83\x8E\xE3\x82\xA2";  // char:ソラノア

struct Figures {
  int frames = 0;
  double mean_ms = 0, p50_ms = 0, p95_ms = 0, max_ms = 0, main_cpu_ms = 0;
};

// The child: one world in the current folder, its figures as one line on `out`.
int RunWorld(FILE* out, double seconds) {
  WorldClient client;
  std::string why;
  if (!client.EnterWorldAt(0, kOwnAngle, &why)) {
    std::fprintf(out, "error %s\n", why.c_str());
    return 1;
  }
  // Settle: models bound, the first positions out, the busy card inside its first call; then
  // the flood, where there is one, starts and fills the queue.
  for (const auto until = Clock::now() + 2s; Clock::now() < until;) client.Frame();
  std::fprintf(out, "settled\n");
  std::fflush(out);
  for (const auto until = Clock::now() + 3s; Clock::now() < until;) client.Frame();
  std::fprintf(out, "measuring\n");
  std::fflush(out);
  std::vector<double> wall;
  const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    const auto start = Clock::now();
    if (!client.Frame()) break;
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double cpu1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  if (wall.empty()) {
    std::fprintf(out, "error no frame\n");
    return 1;
  }
  Figures f;
  f.frames = static_cast<int>(wall.size());
  f.main_cpu_ms = (cpu1 - cpu0) * 1000.0 / f.frames;
  const FrameTimes times = SummarizeFrameTimes(std::move(wall));
  f.mean_ms = times.mean_ms;
  f.p50_ms = times.p50_ms;
  f.p95_ms = times.p95_ms;
  f.max_ms = times.max_ms;
  std::fprintf(out, "figures %d %.4f %.4f %.4f %.4f %.4f\n", f.frames, f.mean_ms, f.p50_ms,
               f.p95_ms, f.max_ms, f.main_cpu_ms);
  std::fflush(out);
  return 0;
}

// A working folder for one world: resources and the chat card of the runnable tree, one more
// card when given, config.json for the server's port.
fs::path MakeWorld(const fs::path& root, const std::string& name, const char* card, uint16_t port) {
  const fs::path work = root / name;
  fs::create_directories(work / "cards");
  fs::create_directory_symlink(fs::path(QQO_RUN_DIR) / "resources", work / "resources");
  fs::copy(fs::path(QQO_RUN_DIR) / "cards" / "chat", work / "cards" / "chat",
           fs::copy_options::recursive);
  if (card != nullptr) {
    fs::create_directories(work / "cards" / "extra");
    std::ofstream(work / "cards" / "extra" / "main.js") << card;
  }
  WriteBenchConfig(work, port);
  return work;
}

// The number of the flood text in a log line of the client that received it, or -1.
int FloodTextNumber(const std::string& line) {
  if (line.find("Receive JSON: ") == std::string::npos) return -1;
  const std::string marker = "\"text\":\"f";
  const size_t at = line.find(marker);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + marker.size());
}

// Runs one world in a child and reads its figures. With a flood, the flood starts once the
// world has settled and goes on until the figures come; `texts` is then the number of flood
// texts that the client took while it measured.
bool Measure(const std::string& self, const fs::path& work, const fs::path& data, double seconds,
             Figures* f, std::string* why, ChatFlood* flood = nullptr, int* texts = nullptr) {
  ChildProgram child({self, "--world", work.string(), std::to_string(seconds)},
                     {"XDG_DATA_HOME=" + data.string()});
  // 1: the figures are read; -1: an error; 0: another line.
  const auto take = [&](const std::string& line) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "figures") {
      words >> f->frames >> f->mean_ms >> f->p50_ms >> f->p95_ms >> f->max_ms >> f->main_cpu_ms;
      return 1;
    }
    if (tag == "error") {
      *why = line;
      return -1;
    }
    return 0;
  };
  const auto deadline = Clock::now() + 180s;
  while (Clock::now() < deadline) {
    const std::optional<std::string> line = child.ReadLine(1s);
    if (!line) {
      if (child.Wait(0ms)) break;
      continue;
    }
    int taken = take(*line);
    if (taken == 0 && flood && *line == "settled") {
      FileTail log(work / "client_stdout.txt");
      int handled = 0;
      int at_start = -1;  // texts taken when the measured frames began
      std::string flood_why;
      const bool flooded = flood->Run(
          [&] {
            for (const std::string& entry : log.NewLines()) handled = std::max(handled, FloodTextNumber(entry) + 1);
            return handled;
          },
          [&](int progress) {
            while (const std::optional<std::string> more = child.ReadLine(0ms)) {
              if (*more == "measuring") at_start = progress;
              if ((taken = take(*more)) != 0) return false;
            }
            return Clock::now() < deadline;
          },
          &flood_why);
      if (!flooded) {
        *why = "the flood ended: " + flood_why;
        return false;
      }
      if (texts) *texts = handled - std::max(at_start, 0);
    }
    if (taken != 0) {
      child.Wait(60s);
      return taken > 0;
    }
  }
  *why = "the world gave no figures (see " + (work / "client_stdout.txt").string() + ")";
  return false;
}

size_t CountLines(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  size_t count = 0;
  for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
  return count;
}

int RunBench(const std::string& self, double seconds, bool keep) {
  ServerProcess server;
  TempDir root_dir("busy_card_bench");
  const fs::path root = root_dir.path();
  // One user for every world: one secret store, one account file (made in the first world).
  const fs::path data = root / "data";
  fs::create_directories(data);
  ::chmod(data.c_str(), 0700);
  const fs::path calm = MakeWorld(root, "chat_only", nullptr, server.port());
  const fs::path busy = MakeWorld(root, "chat_and_busy", kBusyCard, server.port());
  const fs::path widgets = MakeWorld(root, "chat_and_widgets", bounded_cards::kWidgetCard, server.port());
  const fs::path flooded = MakeWorld(root, "chat_flooded", nullptr, server.port());
  const fs::path slow = MakeWorld(root, "chat_and_slow_handler", slow_handler_card::kCard, server.port());
  std::printf("server on port %d, worlds under %s, %.0f s measured in each\n", server.port(),
              root.c_str(), seconds);
  std::fflush(stdout);

  Figures without, with, with_widgets, under_flood, with_slow;
  int flood_texts = 0;
  std::string why;
  bool ok = Measure(self, calm, data, seconds, &without, &why);
  if (ok) {
    for (const fs::path& world : {busy, widgets, flooded, slow}) {
      fs::copy_file(calm / "account.xml", world / "account.xml", fs::copy_options::overwrite_existing);
    }
    ok = Measure(self, busy, data, seconds, &with, &why);
  }
  if (ok) ok = Measure(self, widgets, data, seconds, &with_widgets, &why);
  if (ok) ok = Measure(self, slow, data, seconds, &with_slow, &why);
  if (ok) {
    ChatFlood::Options options;
    options.texts = 1 << 30;  // until the figures come
    ChatFlood flood(server.port(), ClientKeyAt(3), "flood", kFloodModel, options);
    ok = Measure(self, flooded, data, seconds, &under_flood, &why, &flood, &flood_texts);
  }
  if (!ok) {
    std::printf("busy_card_bench: %s\n", why.c_str());
    return 1;
  }
  const size_t busy_calls = CountLines(busy / "client_stdout.txt", "busy call ");
  std::printf("\nworld screen 800x600, unpaced; times in ms per frame\n");
  std::printf("%-22s %7s | %7s %7s %7s %8s | %8s\n", "cards", "frames", "mean", "p50", "p95", "max",
              "main cpu");
  for (const auto& [name, f] : {std::pair<const char*, Figures>{"chat", without},
                                std::pair<const char*, Figures>{"chat + busy card", with},
                                std::pair<const char*, Figures>{"chat + widget bound", with_widgets},
                                std::pair<const char*, Figures>{"chat + slow handler", with_slow},
                                std::pair<const char*, Figures>{"chat, flooded", under_flood}}) {
    std::printf("%-22s %7d | %7.3f %7.3f %7.3f %8.3f | %8.3f\n", name, f.frames, f.mean_ms, f.p50_ms,
                f.p95_ms, f.max_ms, f.main_cpu_ms);
  }
  std::printf("\nwith / without: mean %.3f, p50 %.3f, p95 %.3f, main cpu %.3f (busy card calls "
              "begun: %zu)\n",
              with.mean_ms / without.mean_ms, with.p50_ms / without.p50_ms,
              with.p95_ms / without.p95_ms, with.main_cpu_ms / without.main_cpu_ms, busy_calls);
  std::printf("(the busy card's thread keeps a core busy: on a loaded machine the renderer's threads\n"
              "feel it in the wall time, not in the main thread's CPU time)\n");
  const size_t widget_rounds = CountLines(widgets / "client_stdout.txt", "widget round ");
  std::printf("\nwidget bound / without: mean %.3f, p50 %.3f, p95 %.3f, main cpu %.3f (a card holding %zu "
              "widgets on its board, refused the rest of 5000 every 50 ms; its status lines: %zu)\n",
              with_widgets.mean_ms / without.mean_ms, with_widgets.p50_ms / without.p50_ms,
              with_widgets.p95_ms / without.p95_ms, with_widgets.main_cpu_ms / without.main_cpu_ms,
              ui_classes::kMaxWidgets, widget_rounds);
  std::printf("\nflooded / without: mean %.3f, p50 %.3f, p95 %.3f, main cpu %.3f (chat texts of 256 KiB "
              "taken: %d, %.1f a frame)\n",
              under_flood.mean_ms / without.mean_ms, under_flood.p50_ms / without.p50_ms,
              under_flood.p95_ms / without.p95_ms, under_flood.main_cpu_ms / without.main_cpu_ms,
              flood_texts, under_flood.frames > 0 ? static_cast<double>(flood_texts) / under_flood.frames : 0.0);
  const size_t slow_calls = CountLines(slow / "client_stdout.txt", "slow start ");
  std::printf("\nslow handler / without: mean %.3f, p50 %.3f, p95 %.3f, main cpu %.3f (goal: mean within "
              "1.1; handler calls of 3 s begun: %zu)\n",
              with_slow.mean_ms / without.mean_ms, with_slow.p50_ms / without.p50_ms,
              with_slow.p95_ms / without.p95_ms, with_slow.main_cpu_ms / without.main_cpu_ms, slow_calls);
  if (keep) {
    root_dir.Keep();
    std::printf("the worlds' folders are kept under %s\n", root.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 4 && std::string(argv[1]) == "--world") {
    // The child: the figures go to the real standard output, the client's log lines to a file.
    FILE* out = fdopen(::dup(1), "w");
    fs::current_path(argv[2]);
    if (std::freopen("client_stdout.txt", "w", stdout) == nullptr) return 1;
    try {
      return RunWorld(out, std::atof(argv[3]));
    } catch (const std::exception& e) {
      std::fprintf(out, "error %s\n", e.what());
      return 1;
    }
  }
  double seconds = 15;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: busy_card_bench [--seconds S] [--keep]\n");
      return 2;
    }
  }
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  try {
    return RunBench(self, seconds, keep);
  } catch (const std::exception& e) {
    std::printf("busy_card_bench: %s\n", e.what());
    return 1;
  }
}
