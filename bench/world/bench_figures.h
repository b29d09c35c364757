#pragma once
// What the world benchmarks share: the own character's heading, the summary of measured frame
// times, the CPU clocks, and the client's working folder and config.json for a bench run.
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <vector>

// The own character faces +z, as render_bench's camera looks.
inline constexpr float kOwnAngle = 3.1415927f;

// Wall times of measured frames, in milliseconds.
struct FrameTimes {
  double mean_ms = 0, p50_ms = 0, p95_ms = 0, max_ms = 0;
};
// The mean, median, 95th percentile and maximum of at least one frame time.
FrameTimes SummarizeFrameTimes(std::vector<double> wall_ms);

// The seconds that a clock (CLOCK_PROCESS_CPUTIME_ID, CLOCK_THREAD_CPUTIME_ID) has counted.
double CpuSeconds(clockid_t clock);

// Writes `folder`/config.json: an 800 x 600 window without antialiasing, the server's port, and
// a free UDP port other than it.
void WriteBenchConfig(const std::filesystem::path& folder, uint16_t server_port);

// Fills a client's private working folder: resources copied from the runnable tree, an empty
// cards folder, a private data folder (data/), config.json for the server's port; account.xml
// is made by the account manager.
void MakeBenchWorkFolder(const std::filesystem::path& folder, uint16_t server_port);
