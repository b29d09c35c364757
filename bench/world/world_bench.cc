// Frame time of the client's world screen at 800 x 600 with 1, 20 and 100 other players on the
// stage, beside the kit's render bench of the same scene, and the client's CPU time per other
// player per frame. Run it under a display:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/<folder>/bin/world_bench [options]
//
//   --frames N        frames timed at each count (300)
//   --counts A,B,...  numbers of other players, ascending (1,20,100)
//   --no-render-bench do not run render_bench's BM_Frame beside
//   --screenshots DIR save the screen at each count as DIR/world_<count>.png
//   --start K         the stage's start point (info.json) the own character stands on (0)
//   --keep            keep the client's working folder (its log and stdout) and print its path
//
// The client runs in this process from its own libraries (the world screen with its managers,
// command pump and network client), connected to the real server program on loopback. The
// other players are test clients in a child process (world_bench_feeders): each logs in with a
// key pair of its own and the model "char:ソラノア", then sends its position every 500 ms,
// walking round a small circle on a grid in front of the own character, which stands on the
// stage's first start point facing +z (not on a random one, so every run sees one view). Their
// key pairs are cached in the build folder (feeder_keys.txt) and made at the first run.
//
// Figures per count: wall time of a whole frame pass (messages, Flip, Clear, input, the world
// screen's Update and Draw): mean, median, 95th percentile; the process's CPU time per frame
// (every thread: the main thread, the network thread, the renderer's threads) and the main
// thread's alone. CPU per other player per frame = (cpu(N) - cpu(first count)) / (N - first).
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_figures.h"
#include "bench_keys.h"
#include "child_program.h"
#include "platform/draw2d.h"
#include "tests/support/temp_dir.h"
#include "tests/support/server/server_process.h"
#include "world_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kFeederModel = "char:\xE3\x82\xBD\xE3\x83\xA9\xE3\x83\x8E\xE3\x82\xA2";  // char:ソラノア
constexpr int kSettleFrames = 60;
constexpr auto kSettleTime = 2s;  // four position sends: every figure has arrived and walks

FILE* out = stdout;  // the table; standard output itself carries the client's log lines

struct Options {
  int frames = 300;
  std::vector<int> counts{1, 20, 100};
  bool render_bench = true;
  std::string screenshots;
  bool keep = false;
  size_t start_point = 0;
};

struct Figures {
  int others = 0;
  size_t on_screen = 0;
  double mean_ms = 0, p50_ms = 0, p95_ms = 0;
  double cpu_ms = 0, main_cpu_ms = 0;  // per frame
};

struct RenderFigures {
  double frame_ms = 0;
  double cpu_us_per_char = 0;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--frames" && has_value) {
      options.frames = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--counts" && has_value) {
      options.counts.clear();
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) options.counts.push_back(std::atoi(item.c_str()));
      if (options.counts.empty() || !std::is_sorted(options.counts.begin(), options.counts.end()) ||
          options.counts.front() < 1) {
        return false;
      }
    } else if (arg == "--no-render-bench") {
      options.render_bench = false;
    } else if (arg == "--screenshots" && has_value) {
      options.screenshots = fs::absolute(argv[++i]).string();
    } else if (arg == "--start" && has_value) {
      options.start_point = static_cast<size_t>(std::max(0, std::atoi(argv[++i])));
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      return false;
    }
  }
  return true;
}

// Frames until the client has `others` other characters; false when the time ran out.
bool WaitForCharacters(WorldClient& client, size_t others, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (client.OtherCharacters() < others) {
    if (Clock::now() > deadline || !client.Frame()) return false;
  }
  return true;
}

void Settle(WorldClient& client) {
  const auto until = Clock::now() + kSettleTime;
  for (int i = 0; i < kSettleFrames || Clock::now() < until; ++i) client.Frame();
}

Figures Measure(WorldClient& client, int others, int frames) {
  std::vector<double> wall(static_cast<size_t>(frames));
  const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < frames; ++i) {
    const auto start = Clock::now();
    client.Frame();
    wall[static_cast<size_t>(i)] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  const double cpu1 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double main1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  Figures f;
  f.others = others;
  f.on_screen = client.OtherCharactersOnScreen();
  const FrameTimes times = SummarizeFrameTimes(std::move(wall));
  f.mean_ms = times.mean_ms;
  f.p50_ms = times.p50_ms;
  f.p95_ms = times.p95_ms;
  f.cpu_ms = (cpu1 - cpu0) * 1000.0 / frames;
  f.main_cpu_ms = (main1 - main0) * 1000.0 / frames;
  return f;
}

// render_bench's BM_Frame/N (characters), by N; empty when it did not run. Its JSON goes to a
// file of the folder: the kit's log lines share its standard output.
std::map<int, RenderFigures> RunRenderBench(const fs::path& folder, std::string* why) {
  std::map<int, RenderFigures> figures;
  const fs::path json = folder / "render_bench.json";
  try {
    ChildProgram bench({QQO_RENDER_BENCH, "--benchmark_filter=BM_Frame/",
                        "--benchmark_out_format=json", "--benchmark_out=" + json.string()},
                       {"QQO_RESOURCES=" + std::string(QQO_RUN_DIR) + "/resources"});
    bench.ReadAll(600s);  // its console table, dropped
    const std::optional<int> code = bench.Wait(10s);
    if (code != 0) {
      *why = "render_bench ended with " + (code ? std::to_string(*code) : std::string("no exit"));
      return figures;
    }
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(json.string(), tree);
    for (const auto& [unused, run] : tree.get_child("benchmarks")) {
      const std::string name = run.get<std::string>("name", "");  // BM_Frame/20/real_time
      const size_t slash = name.find('/');
      if (slash == std::string::npos || run.get<std::string>("time_unit", "") != "ms") continue;
      const int n = std::atoi(name.c_str() + slash + 1);
      figures[n] = {run.get<double>("real_time", 0), run.get<double>("cpu_us_per_char", 0)};
    }
  } catch (const std::exception& e) {
    *why = std::string("render_bench: ") + e.what();
  }
  return figures;
}

void PrintTable(const Options& options, const std::vector<Figures>& rows,
                const std::map<int, RenderFigures>& render, const std::string& render_why) {
  std::fprintf(out, "\nworld screen 800x600, %d frames per count, unpaced; times in ms per frame\n",
               options.frames);
  std::fprintf(out, "%6s %6s %9s | %7s %7s %7s | %8s %8s | %14s %12s\n", "others", "chars", "on-screen",
               "mean", "p50", "p95", "cpu", "main cpu", "render_bench N", "cpu_us/char");
  for (const Figures& f : rows) {
    std::fprintf(out, "%6d %6d %9zu | %7.2f %7.2f %7.2f | %8.2f %8.2f |", f.others, f.others + 1,
                 f.on_screen, f.mean_ms, f.p50_ms, f.p95_ms, f.cpu_ms, f.main_cpu_ms);
    const auto r = render.find(f.others);
    if (r != render.end()) {
      std::fprintf(out, " %5d: %7.2f %12.1f\n", r->first, r->second.frame_ms, r->second.cpu_us_per_char);
    } else {
      std::fprintf(out, " %14s %12s\n", "-", "-");
    }
  }
  if (!render_why.empty()) std::fprintf(out, "render bench: %s\n", render_why.c_str());
  if (rows.size() > 1) {
    std::fprintf(out, "\nclient CPU per other player per frame (process / main thread), against %d:\n",
                 rows.front().others);
    for (size_t i = 1; i < rows.size(); ++i) {
      const double n = rows[i].others - rows.front().others;
      std::fprintf(out, "  %4d others: %7.1f us / %7.1f us\n", rows[i].others,
                   (rows[i].cpu_ms - rows.front().cpu_ms) * 1000.0 / n,
                   (rows[i].main_cpu_ms - rows.front().main_cpu_ms) * 1000.0 / n);
    }
  }
  std::fprintf(out,
               "\nchars = own + others; render_bench N = characters (BM_Frame/N, model アンノウン, "
               "camera at 230 units),\nits cpu_us/char = main-thread CPU of the characters' share / N.\n");
  std::fflush(out);
}

int Run(const Options& options) {
  const int most = options.counts.back();
  const BenchKeys keys = LoadOrMakeKeys(QQO_WORLD_BENCH_KEYS, static_cast<size_t>(most));
  if (keys.made > 0) {
    std::fprintf(out, "made %zu feeder key pairs in %.1f s (cached in %s)\n", keys.made,
                 keys.made_seconds, QQO_WORLD_BENCH_KEYS);
  }

  ServerProcess::Options server_options;
  server_options.config = "{\"port\": @PORT@, \"capacity\": " + std::to_string(most + 8) + "}";
  ServerProcess server(server_options);

  TempDir work_dir("world_bench");
  const fs::path work = work_dir.path();
  MakeBenchWorkFolder(work, server.port());
  std::fprintf(out, "server on port %d, client working folder %s\n", server.port(), work.c_str());
  std::fflush(out);
  // The client's log lines (standard output) go to a file of the working folder.
  std::fflush(stdout);
  const std::string client_stdout = (work / "client_stdout.txt").string();
  if (std::freopen(client_stdout.c_str(), "w", stdout) == nullptr) return 1;
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  fs::current_path(work);

  bool ok = true;
  std::vector<Figures> rows;
  {
    WorldClient client;
    std::string why;
    if (!client.EnterWorldAt(options.start_point, kOwnAngle, &why)) {
      std::fprintf(out, "%s\n", why.c_str());
      return 1;
    }
    for (int i = 0; i < 30; ++i) client.Frame();
    const std::optional<OwnPlace> own = client.OwnCharacter();
    if (!own) {
      std::fprintf(out, "the world screen has no own character\n");
      return 1;
    }
    std::fprintf(out, "own character at (%.0f, %.0f, %.0f), facing %.2f rad\n", own->x, own->y,
                 own->z, own->angle);

    std::vector<std::unique_ptr<ChildProgram>> feeders;
    int feeding = 0;
    for (const int count : options.counts) {
      if (count > feeding) {
        const int more = count - feeding;
        feeders.push_back(std::make_unique<ChildProgram>(std::vector<std::string>{
            QQO_WORLD_BENCH_FEEDERS, std::to_string(server.port()), QQO_WORLD_BENCH_KEYS,
            std::to_string(feeding), std::to_string(more), std::to_string(own->x),
            std::to_string(own->y), std::to_string(own->z), std::to_string(own->angle),
            kFeederModel}));
        // The client keeps drawing while the feeders log in, as it would.
        std::optional<std::string> line;
        const auto deadline = Clock::now() + 120s;
        while (!(line = feeders.back()->ReadLine(1ms)) && Clock::now() < deadline) client.Frame();
        if (!line || line->rfind("ready", 0) != 0) {
          std::fprintf(out, "the feeders did not log in: %s\n", line ? line->c_str() : "no answer");
          ok = false;
          break;
        }
        feeding = count;
      }
      if (!WaitForCharacters(client, static_cast<size_t>(count), 120s)) {
        std::fprintf(out, "the client has %zu of %d other characters\n", client.OtherCharacters(), count);
        ok = false;
        break;
      }
      Settle(client);
      rows.push_back(Measure(client, count, options.frames));
      std::fprintf(out, "%d others: %.2f ms a frame, %.2f ms CPU\n", count, rows.back().mean_ms,
                   rows.back().cpu_ms);
      std::fflush(out);
      if (!options.screenshots.empty()) {
        fs::create_directories(options.screenshots);
        platform::SaveScreenPng(options.screenshots + "/world_" + std::to_string(count) + ".png", 0, 0,
                                800, 600);
      }
    }
    feeders.clear();
  }

  std::map<int, RenderFigures> render;
  std::string render_why;
  if (options.render_bench && ok) {
    std::fprintf(out, "running render_bench BM_Frame beside ...\n");
    std::fflush(out);
    render = RunRenderBench(work, &render_why);
  }
  PrintTable(options, rows, render, render_why);

  fs::current_path("/");
  if (options.keep || !ok) {
    work_dir.Keep();
    std::fprintf(out, "the client's log is in %s\n", work.c_str());
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: world_bench [--frames N] [--counts A,B,...] [--no-render-bench] "
                 "[--screenshots DIR] [--start K] [--keep]\n");
    return 2;
  }
  // The table goes to the real standard output, whatever becomes of stdout later.
  out = fdopen(::dup(1), "w");
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::fprintf(out, "world_bench: %s\n", e.what());
    return 1;
  }
}
