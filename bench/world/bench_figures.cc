#include "bench_figures.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <numeric>

#include "tests/support/server/server_process.h"

FrameTimes SummarizeFrameTimes(std::vector<double> wall_ms) {
  FrameTimes t;
  const size_t frames = wall_ms.size();
  t.mean_ms = std::accumulate(wall_ms.begin(), wall_ms.end(), 0.0) / static_cast<double>(frames);
  std::sort(wall_ms.begin(), wall_ms.end());
  t.p50_ms = wall_ms[frames / 2];
  t.p95_ms = wall_ms[std::min(frames - 1, static_cast<size_t>(static_cast<double>(frames) * 0.95))];
  t.max_ms = wall_ms.back();
  return t;
}

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void WriteBenchConfig(const std::filesystem::path& folder, uint16_t server_port) {
  uint16_t udp_port = 0;
  do {
    udp_port = FindFreePort();
  } while (udp_port == server_port);
  std::ofstream(folder / "config.json")
      << "{\"screen_width\": 800, \"screen_height\": 600, \"antialias\": false, \"port\": "
      << server_port << ", \"udp_port\": " << udp_port << "}\n";
}

void MakeBenchWorkFolder(const std::filesystem::path& folder, uint16_t server_port) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(QQO_RUN_DIR) / "resources", folder / "resources", fs::copy_options::recursive);
  fs::create_directories(folder / "cards");
  fs::create_directories(folder / "data");
  ::chmod((folder / "data").c_str(), 0700);
  WriteBenchConfig(folder, server_port);
}
