// What model folders at the JSON reader's size bound cost the model database: for each count of
// folders (given as arguments; 8 and 300 by default), each folder's info.json a flat array of
// just under 1 MiB beside its name (the costliest text per byte the reader takes), the time one
// build takes, the heap that the database keeps after it, and how far the build raised the
// process's peak resident memory. A second set of folders holds the array in a field that the
// database keeps (stage.start_points), up to the database's bound on kept values.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/world/model_database.h"
#include "common/json_reader.h"
#include "tests/support/flat_json.h"
#include "tests/support/peak_memory.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Start points {"x":0,"y":0,"z":0} up to kMaxModelInfoValues kept values, then a flat array to
// the size bound.
std::string KeptAtBound(int i) {
  std::string points;
  const size_t count = (kMaxModelInfoValues - 4) / 4;
  for (size_t p = 0; p < count; ++p) points += std::string(p ? "," : "") + "{\"x\":1,\"y\":2,\"z\":3}";
  const std::string members = "\"name\": \"stage:Kept" + std::to_string(i) + "\", \"stage\": {\"start_points\": [" +
                              points + "]}, ";
  return flat_json::FlatArrayObject(kMaxJsonBytes, members);
}

void Measure(int folders, bool kept) {
  const TempDir dir("model_database_bench");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  for (int i = 0; i < folders; ++i) {
    const fs::path folder = fs::path("resources/models") / ("f" + std::to_string(i));
    Write(folder / "info.json",
          kept ? KeptAtBound(i)
               : flat_json::FlatArrayObject(kMaxJsonBytes, "\"name\": \"char:Bound:" + std::to_string(i) + "\", "));
    Write(folder / "m.pmd", "");
  }
  ModelDatabase::Instance().Clear();
  malloc_trim(0);
  const size_t heap_before = mallinfo2().uordblks;
  peak_memory::ResetPeakResident();
  const size_t resident_before = peak_memory::ResidentKiB();
  const auto start = std::chrono::steady_clock::now();
  ModelDatabase::Instance().Build();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t peak_growth = peak_memory::PeakResidentKiB() - resident_before;
  const size_t kept_bytes = mallinfo2().uordblks - heap_before;
  std::printf("%4d folders of %s: build %.3f s, %zu models, kept %.1f MiB (%.1f KiB a folder), peak resident +%.1f MiB\n",
              folders, kept ? "4092 kept values and a flat array" : "a flat array", seconds,
              ModelDatabase::Instance().GetNames().size(), kept_bytes / 1048576.0, kept_bytes / 1024.0 / folders,
              peak_growth / 1024.0);
  ModelDatabase::Instance().Clear();
  fs::current_path(previous);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {8, 300};
  for (const int n : counts) {
    Measure(n, false);
    Measure(n, true);
  }
  return 0;
}
