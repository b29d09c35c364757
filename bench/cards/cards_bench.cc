// Prints what the cards cost the start and the frame:
// - loading 10 cards (each its own engine instance with the libraries, qqo.js, its storage and
//   main.js) beside making 10 bare engine instances (an isolate and an empty context each,
//   nothing loaded), and the resident memory that each costs; the times on the clock and in CPU
//   (the process's, less sensitive to a busy machine); and at the end the same 10 cards once
//   more without the prepared image of the libraries, which then load from their files;
// - one received JSON into one card whose handler keeps the text (Card::OnReceiveJSON, under
//   the time limit), and the same event fanned out to 10 cards (CardManager::OnReceiveJSON);
// - one frame of the per-frame passes (sort, input, update) over 10 cards whose boards hold 20
//   labels each (drawing needs a window and is not measured here);
// - the first console line in a card (which loads the compiler), then one console line
//   (CoffeeScript compile and run).
//
// Runs in a folder of its own under /tmp, with resources/ of the runnable tree (qqo.js and the
// libraries): bin/cards_bench
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <v8.h>

#include "client/input.h"
#include "client/manager_accessor.h"
#include "client/script/card.h"
#include "client/script/card_manager.h"
#include "client/script/script_environment.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The time of a piece of work on the clock and in CPU, in ms.
struct Cost {
  double ms = 0;
  double cpu_ms = 0;
};

template <class F>
Cost Measure(F&& f) {
  const double cpu = CpuMs();
  const auto start = Clock::now();
  f();
  return {Micros(Clock::now() - start) / 1000, CpuMs() - cpu};
}

template <class F>
double MicrosPerCall(int calls, F&& f) {
  f();  // warm-up
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) f();
  return Micros(Clock::now() - start) / calls;
}

// Resident memory of the process in MiB.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// An isolate and an empty context in it, nothing loaded: what an engine instance costs at the
// least.
struct BareInstance {
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::Context> context;
};

void WriteCard(const fs::path& folder, const std::string& name, const std::string& script) {
  fs::create_directories(folder);
  std::ofstream(folder / "main.js") << "/***MetaData***{\"name\": \"" << name
                                    << "\"}***MetaData***/\n" << script;
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / ("cards_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  fs::create_directory_symlink(fs::path(QQO_RUN_DIR) / "resources", work / "resources");
  const std::string handler =
      "var last = ''; Network._onReceiveJSON = function (info, json) { last = json; };"
      "for (var i = 0; i < 20; ++i) Card.board.add(new UI.Label({text: 'line ' + i, top: 12 + 17 * i}));";
  for (int i = 0; i < 10; ++i) WriteCard(work / "cards" / ("card" + std::to_string(i)), "c", handler);
  fs::current_path(work);

  // The engine's one-time start is left out of both figures: one bare instance is made and
  // dropped first.
  ScriptEnvironment::InitializeEngine();
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(
      v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  auto make_bare = [&] {
    BareInstance bare;
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator.get();
    bare.isolate = v8::Isolate::New(params);
    v8::Isolate::Scope isolate_scope(bare.isolate);
    v8::HandleScope handle_scope(bare.isolate);
    bare.context.Reset(bare.isolate, v8::Context::New(bare.isolate));
    return bare;
  };
  auto drop_bare = [](BareInstance& bare) {
    bare.context.Reset();
    bare.isolate->Dispose();
  };
  {
    BareInstance first = make_bare();
    drop_bare(first);
  }
  std::vector<BareInstance> bare;
  double rss_before = ResidentMiB();
  const Cost bare_cost = Measure([&] {
    for (int i = 0; i < 10; ++i) bare.push_back(make_bare());
  });
  const double bare_mib = (ResidentMiB() - rss_before) / 10;
  // The engine shares one read-only heap among its live instances, set up from the snapshot of
  // the first: instances of its own snapshot and of the cards' prepared image cannot live at
  // once (client/script/script_image.h).
  for (BareInstance& instance : bare) drop_bare(instance);
  bare.clear();
  malloc_trim(0);  // what they took goes back, so that the cards' figure is their own

  auto accessor = std::make_shared<ManagerAccessor>();
  auto manager = std::make_shared<CardManager>(accessor);
  accessor->SetCardManager(manager);
  rss_before = ResidentMiB();
  const Cost load_cost = Measure([&] { manager->LoadCards(); });
  const double card_mib = (ResidentMiB() - rss_before) / 10;
  std::printf("load 10 cards: %.1f ms (CPU %.1f ms)    10 bare engine instances: %.1f ms (CPU %.1f ms)"
              "    ratio %.1f (CPU %.1f)\n",
              load_cost.ms, load_cost.cpu_ms, bare_cost.ms, bare_cost.cpu_ms,
              load_cost.ms / bare_cost.ms, load_cost.cpu_ms / bare_cost.cpu_ms);
  std::printf("resident memory per card: %.1f MiB    per bare engine instance: %.1f MiB\n",
              card_mib, bare_mib);
  if (manager->cards().size() != 10) {
    std::printf("cards did not load (is %s/resources built?)\n", QQO_RUN_DIR);
    return 1;
  }
  Card& one = *manager->cards().front();
  const std::string info = "{\"id\":\"7\",\"time\":\"2024-01-01T00:00:00\"}";
  const std::string json = "{\"type\":\"chat\",\"text\":\"hello\"}";
  std::printf("one JSON event into one card (time-limited call): %.1f us\n",
              MicrosPerCall(5000, [&] { one.OnReceiveJSON(info, json); }));
  std::printf("one JSON event fanned out to 10 cards: %.1f us\n",
              MicrosPerCall(1000, [&] { manager->OnReceiveJSON(info, json); }));
  Input::Reset();
  std::printf("one frame over 10 boards of 20 labels (sort, input, update): %.1f us\n",
              MicrosPerCall(1000, [&] {
                InputState input = InputState::FromInput();
                manager->RunMainThreadTasks();
                manager->SortCards();
                manager->ProcessInput(input);
                manager->Update();
              }));
  // A card made from the image loads the compiler at the first line it compiles.
  const Cost first_line = Measure([&] {
    one.environment().RunWithTimeLimit([&](v8::Local<v8::Context>) {
      one.Execute("(x * 2 for x in [1..10]).length", "qqo", nullptr);
    });
  });
  std::printf("first console line in a card (loads the compiler): %.1f ms (CPU %.1f ms)\n",
              first_line.ms, first_line.cpu_ms);
  std::printf("one console line (CoffeeScript compile and run): %.1f us\n",
              MicrosPerCall(200, [&] {
                one.environment().RunWithTimeLimit([&](v8::Local<v8::Context>) {
                  one.Execute("(x * 2 for x in [1..10]).length", "qqo", nullptr);
                });
              }));
  manager.reset();

  // The same cards where resources/js has the library files and qqo.js but no image.
  fs::remove(work / "resources");
  fs::create_directories(work / "resources" / "js");
  for (const char* file : {"coffee-script.js", "sugar-1.2.5.min.js", "qqo.js"}) {
    fs::create_symlink(fs::path(QQO_RUN_DIR) / "resources" / "js" / file,
                       work / "resources" / "js" / file);
  }
  manager = std::make_shared<CardManager>(accessor);
  accessor->SetCardManager(manager);
  malloc_trim(0);
  rss_before = ResidentMiB();
  const Cost files_cost = Measure([&] { manager->LoadCards(); });
  std::printf("load 10 cards without the image (libraries from their files): %.1f ms (CPU %.1f ms),"
              " %.1f MiB resident per card\n",
              files_cost.ms, files_cost.cpu_ms, (ResidentMiB() - rss_before) / 10);
  manager.reset();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(work);
  return 0;
}
