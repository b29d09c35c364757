// Frame time of the client's world screen with players announced to it, 20 beside 2000, in one
// run: the account updates go into the world screen's players as the command pump hands them
// over (no other client logs in, so thousands are quick to make), each player logged in with a
// name, half of them with the model "char:ソラノア" on a grid in front of the own character and
// half without a model (no character: only a name that nobody sees). Run it under a display:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/<folder>/bin/announced_players_bench [frames]
//
// Figures per count: wall time of a whole frame pass (mean, median, 95th percentile), the
// process's CPU time per frame and the main thread's, and how many characters are on screen.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "client/world/player_manager.h"
#include "network/player_field.h"
#include "network/serializer.h"
#include "tests/support/server/server_process.h"
#include "world_client.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using network::serializer::Serialize;
using Clock = std::chrono::steady_clock;

constexpr const char* kModel = "char:\xE3\x82\xBD\xE3\x83\xA9\xE3\x83\x8E\xE3\x82\xA2";  // char:ソラノア
constexpr uint32_t kFirstId = 100000;

FILE* out = stdout;

std::string Announcement(uint32_t id, bool with_model) {
  std::string body = Serialize(id, uint32_t{5}, static_cast<uint16_t>(PlayerField::Login), uint8_t{1},
                               static_cast<uint16_t>(PlayerField::Name), "player " + std::to_string(id));
  if (with_model) body += Serialize(static_cast<uint16_t>(PlayerField::ModelName), std::string(kModel));
  return body;
}

struct Row {
  int players = 0;
  size_t characters = 0;
  FrameTimes times;
  double cpu_ms = 0, main_cpu_ms = 0;
};

Row Measure(WorldClient& client, int players, int frames) {
  for (int i = 0; i < 60; ++i) client.Frame();
  std::vector<double> wall(static_cast<size_t>(frames));
  const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double main0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < frames; ++i) {
    const auto start = Clock::now();
    client.Frame();
    wall[static_cast<size_t>(i)] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  Row row;
  row.players = players;
  row.characters = client.OtherCharacters();
  row.cpu_ms = (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) * 1000.0 / frames;
  row.main_cpu_ms = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0) * 1000.0 / frames;
  row.times = SummarizeFrameTimes(std::move(wall));
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  ServerProcess server;
  std::string pattern = "/tmp/announced_bench_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  MakeBenchWorkFolder(work, server.port());
  std::fflush(stdout);
  out = fdopen(dup(fileno(stdout)), "w");
  if (std::freopen((work / "client_stdout.txt").c_str(), "w", stdout) == nullptr) return 1;
  ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
  fs::current_path(work);

  std::vector<Row> rows;
  {
    WorldClient client;
    std::string why;
    if (!client.EnterWorldAt(0, kOwnAngle, &why)) {
      std::fprintf(out, "%s\n", why.c_str());
      return 1;
    }
    for (int i = 0; i < 30; ++i) client.Frame();
    const std::optional<OwnPlace> own = client.OwnCharacter();
    const auto players = client.Players();
    if (!own || !players) {
      std::fprintf(out, "the world screen has no own character\n");
      return 1;
    }
    int announced = 0;
    for (const int count : {20, 2000}) {
      const auto start = Clock::now();
      for (; announced < count; ++announced) {
        const uint32_t id = kFirstId + static_cast<uint32_t>(announced);
        const bool with_model = announced % 2 == 0;
        players->ApplyUpdate(Announcement(id, with_model));
        if (!with_model) continue;
        // A grid of 2 units in front of the own character (it faces +z).
        const int slot = announced / 2;
        const int16_t x = static_cast<int16_t>(std::lround(own->x) + (slot % 32 - 16) * 2);
        const int16_t z = static_cast<int16_t>(std::lround(own->z) + 6 + (slot / 32) * 2);
        players->UpdatePosition(id, PlayerPosition{x, static_cast<int16_t>(std::lround(own->y)), z, 0, 0});
      }
      std::fprintf(out, "%d players announced in %.1f s\n", count,
                   std::chrono::duration<double>(Clock::now() - start).count());
      std::fflush(out);
      rows.push_back(Measure(client, count, frames));
    }
  }
  std::fprintf(out, "\nworld screen 800x600, %d frames per count, unpaced; half the players with a character\n",
               frames);
  std::fprintf(out, "%8s %10s | %8s %8s %8s | %8s %9s\n", "players", "characters", "mean ms", "p50 ms", "p95 ms",
               "cpu ms", "main ms");
  for (const Row& r : rows) {
    std::fprintf(out, "%8d %10zu | %8.2f %8.2f %8.2f | %8.2f %9.2f\n", r.players, r.characters, r.times.mean_ms,
                 r.times.p50_ms, r.times.p95_ms, r.cpu_ms, r.main_cpu_ms);
  }
  std::fflush(out);
  fs::current_path("/");
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
