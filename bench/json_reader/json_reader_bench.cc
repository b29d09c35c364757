// What the JSON reader's size bound lets a file cost: the time to read a text at the bound and
// the heap its tree holds (counter tree_bytes, and tree_per_text_byte), for the shapes that give
// the most values per byte, beside a text of one long string; and the time to refuse a file of
// 32 MiB, of which no more than the bound is read.
//   AtBound/zeros      {"x": [0,0,...]}      two bytes of text per value
//   AtBound/objects    {"x": [{},{},...]}    three bytes per value, each an empty object
//   AtBound/string     {"x": "aaa..."}       one value
//   RefuseHugeFile     a 32 MiB config.json of zeros, refused
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/property_tree/ptree.hpp>

#include "common/json_reader.h"
#include "tests/support/flat_json.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string StringText(std::size_t bytes) {
  std::string text = "{\"x\": \"";
  text.append(bytes - text.size() - 2, 'a');
  return text + "\"}";
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

void AtBound(benchmark::State& state, const std::string& text) {
  std::size_t tree_bytes = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    boost::property_tree::ptree tree;
    ReadJson(text, tree);
    tree_bytes = HeapInUse() - before;
    benchmark::DoNotOptimize(tree);
  }
  state.counters["tree_bytes"] = static_cast<double>(tree_bytes);
  state.counters["tree_per_text_byte"] = static_cast<double>(tree_bytes) / static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void RefuseHugeFile(benchmark::State& state) {
  const TempDir dir("json_reader_bench");
  const fs::path path = dir.path() / "huge.json";
  std::ofstream(path, std::ios::binary) << flat_json::FlatArrayObject(std::size_t{32} << 20);
  for (auto _ : state) {
    boost::property_tree::ptree tree;
    try {
      ReadJsonFile(path, tree);
      state.SkipWithError("the huge file was read");
    } catch (const JsonTooLongError&) {
    }
  }
}

}  // namespace

BENCHMARK_CAPTURE(AtBound, zeros, flat_json::FlatArrayObject(kMaxJsonBytes))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AtBound, objects, flat_json::FlatArrayObject(kMaxJsonBytes, {}, "{}"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AtBound, string, StringText(kMaxJsonBytes))->Unit(benchmark::kMillisecond);
BENCHMARK(RefuseHugeFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
