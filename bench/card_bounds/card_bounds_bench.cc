// What a card costs the client outside its script heap when it runs into the bounds the client
// sets for it, and what the real client's resident memory does with such cards.
//
// 1. In this process (no display needed): the native memory (malloc'd bytes) that one script
//    environment keeps for its live timers at the bound (each with three extra arguments), for
//    the calls refused past it, and for labels that fill the widget text budget, laid out at a
//    width of 1 pixel (one row a character, the most rows a text can make) and at 300 pixels.
//    From these, the worst case of one card at all its bounds. Then what a script can ask the
//    engine itself for outside its heap: array buffers until they are refused, WebAssembly
//    memories, Intl's formatters. Then one row for each of the other bounds on what a card hands
//    the native side, each in an environment of its own held at that bound: its player objects,
//    its waiting events (texts of 1 MiB until refused), its share of the main-thread queue,
//    Script.print (a flood of 1 MiB lines, written to a file), its widgets. For each, the native
//    memory it keeps there and, beside it, this process's resident growth less the growth of the
//    script heap's used size as the engine reports it (below zero when the heap grew into pages
//    that were already resident).
// 2. The real client program, each run from a fresh tree on a display of its own with the real
//    server on loopback: its resident memory when the world comes up and, sampled every half
//    second over the run, its peak and its last value, with the watcher card alone, with the
//    timer flood card, the long text card, the label-cycling card, the widget-making card, the
//    WebAssembly card, the trip loop card and the player keeper card of the real-client tests.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/<folder>/bin/card_bounds_bench [seconds]
//
// (seconds: how long each client runs in its world; 10 by default, so that the whole run takes
// about two minutes.)
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/main_thread_queue.h"
#include "client/script/player_object.h"
#include "client/script/script_environment.h"
#include "client/script/script_event_queue.h"
#include "client/script/ui_classes.h"
#include "client/ui/ui_label.h"
#include "client/ui/widget_binding.h"
#include "client/ui/widget_text.h"
#include "client/ui/widget_text_budget.h"
#include "client/world/player.h"
#include "tests/support/client/bounded_cards.h"
#include "tests/support/client/client_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/server/server_process.h"
#include "tests/support/ui/ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

size_t MallocBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double KiB(double bytes) { return bytes / 1024.0; }

void Run(ScriptEnvironment& env, const std::string& source) {
  env.Execute(source, "bench.js", [](v8::Local<v8::Value>, const std::string& error) {
    if (!error.empty()) std::printf("script error: %s\n", error.c_str());
  });
}

// Lays out every label of the global array `labels` at the given width.
void LayOut(ScriptEnvironment& env, int32_t width) {
  env.RunInContext([&](v8::Local<v8::Context> context) {
    v8::Local<v8::Value> value;
    if (!context->Global()
             ->Get(context, v8::String::NewFromUtf8Literal(env.isolate(), "labels"))
             .ToLocal(&value) ||
        !value->IsArray()) {
      return;
    }
    v8::Local<v8::Array> labels = value.As<v8::Array>();
    for (uint32_t i = 0; i < labels->Length(); ++i) {
      v8::Local<v8::Value> item;
      if (!labels->Get(context, i).ToLocal(&item)) continue;
      auto label = std::dynamic_pointer_cast<UILabel>(widget_binding::GetWidget(env.isolate(), item));
      if (!label) continue;
      label->width_ = width;
      label->Update();
    }
  });
}

struct InProcessFigures {
  double timer_bytes = 0;        // per live timer
  double refused_bytes = 0;      // per refused call
  double label_set_bytes = 0;    // per label at the text bound, text set
  double label_rows_1_bytes = 0; // per label at the text bound, laid out 1 pixel wide
  double label_rows_300_bytes = 0;
  size_t labels_filling_budget = 0;
  double over_budget_bytes = 0;  // per label past the budget, text set and laid out
  double buffer_bytes = 0;       // what the array buffers of one environment hold at its bound
  size_t buffers_kept = 0;       // 1 MiB buffers that it keeps, the rest refused
  double wasm_bytes = 0;         // kept for 16 WebAssembly memories of 256 MiB asked for
  std::string wasm_answer;       // what the script saw
  double intl_bytes = 0;         // per Intl.Collator, NumberFormat and DateTimeFormat kept
  std::string intl_answer;
};

// This process's resident bytes.
size_t ResidentBytes() { return ResidentKiB(getpid()) * 1024; }

std::string Result(ScriptEnvironment& env, const std::string& source) {
  std::string out;
  env.Execute(source, "bench.js", [&](v8::Local<v8::Value> value, const std::string& error) {
    if (!error.empty()) {
      out = "error: " + error;
      return;
    }
    ScriptEnvironment::ValueToText(env.isolate()->GetCurrentContext(), value, &out);
  });
  return out;
}

// The memory outside the heap that a script can ask the engine for directly: array buffers (up
// to the environment's buffer bound), WebAssembly memories, and the native objects behind
// Intl's formatters.
void MeasureEngineMemory(InProcessFigures& f) {
  {
    ScriptEnvironment env("Buffer bench");
    const size_t before = MallocBytes();
    f.buffers_kept = static_cast<size_t>(std::atoll(
        Result(env, "var buffers = []; try { for (;;) { var b = new ArrayBuffer(1024 * 1024);"
                    " new Uint8Array(b).fill(1); buffers.push(b); } } catch (e) {} buffers.length")
            .c_str()));
    f.buffer_bytes = double(MallocBytes() - before);
  }
  {
    ScriptEnvironment env("WebAssembly bench");
    const size_t before = ResidentBytes();
    f.wasm_answer = Result(env, "var kept = [], why = ''; for (var i = 0; i < 16; ++i) { try {"
                                " var m = new WebAssembly.Memory({initial: 4096}); var v = new Uint8Array(m.buffer);"
                                " for (var at = 0; at < v.length; at += 4096) v[at] = 1; kept.push(m);"
                                " } catch (e) { why = e.name; } } kept.length + ' kept ' + why");
    f.wasm_bytes = double(ResidentBytes()) - double(before);
  }
  {
    ScriptEnvironment env("Intl bench");
    constexpr int kEach = 2000;
    const size_t before = MallocBytes();
    f.intl_answer = Result(env, "var kept = []; try { for (var i = 0; i < " + std::to_string(kEach) +
                                    "; ++i) kept.push(new Intl.Collator('de'), new Intl.NumberFormat('ja'),"
                                    " new Intl.DateTimeFormat('en')); kept.length + ' kept' }"
                                    " catch (e) { e.name }");
    f.intl_bytes = (double(MallocBytes()) - double(before)) / (3.0 * kEach);
  }
}

// The script heap's used size as the engine reports it.
size_t HeapUsedBytes(ScriptEnvironment& env) {
  size_t used = 0;
  env.RunInContext([&](v8::Local<v8::Context> context) {
    v8::HeapStatistics statistics;
    context->GetIsolate()->GetHeapStatistics(&statistics);
    used = statistics.used_heap_size();
  });
  return used;
}

// What one bound keeps outside the script heap: malloc'd bytes, and resident growth less the
// heap's growth (both from before the environment was made, so its own start is not counted).
struct Outside {
  size_t count = 0;         // what the bound let in (objects, events, tasks, lines, widgets)
  size_t refused = 0;       // what it refused past that
  double native_bytes = 0;  // malloc'd bytes held at the bound
  double resident_less_heap_bytes = 0;
  std::string note;
};

class OutsideMeter {
 public:
  explicit OutsideMeter(ScriptEnvironment* env)
      : env_(env), malloc_(MallocBytes()), resident_(ResidentBytes()), heap_(env ? HeapUsedBytes(*env) : 0) {}
  void Read(Outside& out) const {
    out.native_bytes = double(MallocBytes()) - double(malloc_);
    const double heap = env_ ? double(HeapUsedBytes(*env_)) - double(heap_) : 0.0;
    out.resident_less_heap_bytes = double(ResidentBytes()) - double(resident_) - heap;
  }

 private:
  ScriptEnvironment* env_;
  size_t malloc_, resident_, heap_;
};

// Player objects of the one player, all kept by the script, until the card's bound refuses them.
Outside MeasurePlayerObjects() {
  Outside out;
  ScriptEnvironment env("Card player bench");
  auto balloons = std::make_shared<BalloonLink>(&env);
  PlayerObjects objects(balloons, [](std::function<void()>) {}, "Card player bench");
  auto player = std::make_shared<Player>(7, std::weak_ptr<PlayerManager>());
  player->SetName("bench player");
  const size_t asked = PlayerObjects::kMaxObjects + 1000;
  const OutsideMeter meter(&env);
  env.RunInContext([&](v8::Local<v8::Context> context) {
    v8::Isolate* isolate = context->GetIsolate();
    v8::Local<v8::Array> kept = v8::Array::New(isolate);
    for (size_t i = 0; i < asked; ++i) {
      v8::Local<v8::Object> object = objects.New(context, player);
      if (object.IsEmpty()) {
        ++out.refused;
        continue;
      }
      kept->Set(context, out.count++, object).Check();
    }
    context->Global()->Set(context, v8::String::NewFromUtf8Literal(isolate, "kept"), kept).Check();
  });
  meter.Read(out);
  out.note = std::to_string(objects.LiveCount()) + " live";
  env.RunInContext([&](v8::Local<v8::Context>) { objects.Release(); });
  return out;
}

// Events of a 1 MiB text each (as a received JSON text waits) handed to a card whose engine does
// not take them, until the queue refuses them; then as many small events as it takes.
Outside MeasureWaitingEvents(bool large) {
  Outside out;
  const OutsideMeter meter(nullptr);
  {
    ScriptEventQueue queue("Card event bench", [] { return ScriptEventQueue::Clock::duration{}; });
    const size_t text_bytes = large ? size_t{1} << 20 : 64;
    for (size_t i = 0; i < ScriptEventQueue::kMaxEvents + 100; ++i) {
      auto text = std::make_shared<const std::string>(text_bytes, 'j');
      if (queue.Push([text] { (void)text->size(); }, text->size())) {
        ++out.count;
      } else {
        ++out.refused;
      }
    }
    meter.Read(out);
    out.note = std::to_string(queue.Bytes() >> 10) + " KiB counted";
    queue.Clear();
  }
  return out;
}

// Tasks of one card for the main thread, each as a model change carries them (a reference and
// a name at its 64 bytes), until its share refuses them; the main thread does not drain meanwhile.
Outside MeasureMainThreadTasks() {
  Outside out;
  const OutsideMeter meter(nullptr);
  {
    MainThreadQueue queue;
    auto share = std::make_shared<MainThreadQueue::Share>("Card task bench");
    auto accessor = std::make_shared<int>(0);
    std::thread([&] {
      for (size_t i = 0; i < MainThreadQueue::kMaxTasksPerShare + 1000; ++i) {
        std::string name(64, 'm');
        if (queue.Post([accessor, name] { (void)name.size(); }, share)) {
          ++out.count;
        } else {
          ++out.refused;
        }
      }
    }).join();
    meter.Read(out);
    out.note = std::to_string(queue.Waiting(share)) + " waiting";
    queue.Clear();
  }
  return out;
}

// A card that prints a hundred thousand lines of 1 MiB at once: what is written (to a file, in
// place of standard output) and what is kept.
Outside MeasurePrint() {
  Outside out;
  const TempDir dir("card_bounds_print");
  const fs::path file = dir.path() / "out.txt";
  ScriptEnvironment env("Card print bench");
  Run(env, "var line = 'y'.repeat(1 << 20);");
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || fd < 0) {
    out.note = "could not redirect standard output";
    return out;
  }
  dup2(fd, STDOUT_FILENO);
  close(fd);
  constexpr int kAsked = 100000;
  const OutsideMeter meter(&env);
  Run(env, "for (var i = 0; i < " + std::to_string(kAsked) + "; ++i) Script.print(i + ' ' + line);");
  meter.Read(out);
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  size_t lines = 0, longest = 0, length = 0;
  FILE* in = std::fopen(file.c_str(), "r");
  for (int c; in != nullptr && (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') {
      ++lines;
      longest = std::max(longest, length);
      length = 0;
    } else {
      ++length;
    }
  }
  if (in != nullptr) std::fclose(in);
  out.count = lines;
  out.refused = kAsked - lines;
  out.note = "longest " + std::to_string(longest) + " bytes, " +
             std::to_string(fs::file_size(file) >> 10) + " KiB written";
  return out;
}

// Empty labels until the card's widget bound refuses them.
Outside MeasureWidgets() {
  Outside out;
  ScriptEnvironment env("Card widget bench");
  ui_classes::InstallUIClasses(env, nullptr);
  const OutsideMeter meter(&env);
  const std::string made =
      Result(env, "var widgets = [], why = ''; try { for (var i = 0; i < " +
                      std::to_string(ui_classes::kMaxWidgets + 100) +
                      "; ++i) widgets.push(new UI._Label); } catch (e) { why = e.name; }"
                      " widgets.length + ' ' + why");
  meter.Read(out);
  out.count = static_cast<size_t>(std::atoll(made.c_str()));
  // The first widget past the bound throws, which ends the loop.
  out.refused = made.find("RangeError") != std::string::npos ? 1 : 0;
  out.note = made;
  return out;
}

struct BoundFigures {
  Outside players, large_events, small_events, tasks, print, widgets;
};

BoundFigures MeasureBounds() {
  BoundFigures f;
  f.players = MeasurePlayerObjects();
  f.large_events = MeasureWaitingEvents(true);
  f.small_events = MeasureWaitingEvents(false);
  f.tasks = MeasureMainThreadTasks();
  f.print = MeasurePrint();
  f.widgets = MeasureWidgets();
  return f;
}

void PrintBound(const char* name, const Outside& o) {
  std::printf("  %-38s %6zu in, %6zu refused: %9.1f KiB native (%7.0f bytes each),"
              " %9.1f KiB resident less heap (%s)\n",
              name, o.count, o.refused, KiB(o.native_bytes), o.count ? o.native_bytes / o.count : 0.0,
              KiB(o.resident_less_heap_bytes), o.note.c_str());
}

InProcessFigures MeasureInProcess() {
  InProcessFigures f;
  ScriptEnvironment env("Card bench");
  ui_classes::InstallUIClasses(env, nullptr);
  const size_t n = ScriptEnvironment::kTimerLimit;

  Run(env, "var f = function () {};");
  size_t before = MallocBytes();
  Run(env, "for (var i = 0; i < " + std::to_string(n) +
               "; ++i) Script.setTimeout(f, 1e9, 1, 'two', {three: 3});");
  f.timer_bytes = double(MallocBytes() - before) / n;
  before = MallocBytes();
  constexpr int kRefused = 100000;
  Run(env, "for (var i = 0; i < " + std::to_string(kRefused) +
               "; ++i) Script.setTimeout(f, 1e9, 1, 'two', {three: 3});");
  f.refused_bytes = (double(MallocBytes()) - double(before)) / kRefused;

  const size_t units = kMaxWidgetTextUnits;
  const std::shared_ptr<WidgetTextBudget> budget = widget_binding::TextBudgetOf(env.isolate());
  f.labels_filling_budget = budget ? budget->limit() / units : 0;
  const std::string count = std::to_string(f.labels_filling_budget);
  before = MallocBytes();
  Run(env, "var text = 'bounded label text '.repeat(4096), labels = [];"
           "for (var i = 0; i < " + count + "; ++i) {"
           "  var l = new UI._Label; l.text = text; labels.push(l); }");
  const size_t set = MallocBytes();
  f.label_set_bytes = double(set - before) / f.labels_filling_budget;
  LayOut(env, 1);
  f.label_rows_1_bytes = (double(MallocBytes()) - double(set)) / f.labels_filling_budget;
  const size_t wide_before = MallocBytes();
  LayOut(env, 300);
  f.label_rows_300_bytes =
      (double(MallocBytes()) - double(wide_before)) / f.labels_filling_budget +
      f.label_rows_1_bytes;
  // Past the budget: as many labels again, given the same text, keep nothing of it.
  before = MallocBytes();
  Run(env, "var extra = []; for (var i = 0; i < " + count + "; ++i) {"
           "  var l = new UI._Label; l.text = text; extra.push(l); }");
  f.over_budget_bytes = (double(MallocBytes()) - double(before)) / f.labels_filling_budget;
  MeasureEngineMemory(f);
  return f;
}

struct ClientFigures {
  bool ok = false;
  size_t world_kib = 0, peak_kib = 0, last_kib = 0;
};

ClientFigures MeasureClient(const char* card, double seconds) {
  ClientFigures f;
  ServerProcess server;
  ClientTree tree;
  tree.UseServer(server.port());
  if (card != nullptr) tree.AddCard("bounded", card);
  tree.AddCard("watcher", bounded_cards::kWatcherCard);
  VirtualDisplay display;
  ClientProcess client(tree, display);
  if (!EnterWorld(client, 120s)) return f;
  f.world_kib = f.peak_kib = ResidentKiB(client.pid());
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end && client.Running()) {
    std::this_thread::sleep_for(500ms);
    f.last_kib = ResidentKiB(client.pid());
    f.peak_kib = std::max(f.peak_kib, f.last_kib);
  }
  f.ok = client.Running();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
  // The in-process environment reads its libraries from resources/js and logs to ./log: a
  // folder of its own under /tmp.
  const TempDir work_dir("card_bounds_bench");
  const fs::path& work = work_dir.path();
  fs::create_directory_symlink(fs::path(QQO_RUN_DIR) / "resources", work / "resources");
  const fs::path start_dir = fs::current_path();
  fs::current_path(work);
  if (!ui_test::RegisterFont()) std::printf("(no interface font: labels measure 0 wide)\n");

  const InProcessFigures in = MeasureInProcess();
  std::printf("native memory outside the script heap, one environment\n");
  std::printf("  live timer (3 extra arguments)          %8.0f bytes  x %zu = %7.1f KiB\n",
              in.timer_bytes, ScriptEnvironment::kTimerLimit,
              KiB(in.timer_bytes * ScriptEnvironment::kTimerLimit));
  std::printf("  refused timer call                      %8.2f bytes\n", in.refused_bytes);
  std::printf("  label with %zu units, text set          %8.1f KiB\n", kMaxWidgetTextUnits,
              KiB(in.label_set_bytes));
  std::printf("  ... laid out 1 pixel wide (rows)        %8.1f KiB more\n",
              KiB(in.label_rows_1_bytes));
  std::printf("  ... laid out 300 pixels wide (rows)     %8.1f KiB more\n",
              KiB(in.label_rows_300_bytes));
  std::printf("  label past the text budget              %8.1f KiB\n", KiB(in.over_budget_bytes));
  const double card = in.timer_bytes * ScriptEnvironment::kTimerLimit +
                      (in.label_set_bytes + in.label_rows_1_bytes) * in.labels_filling_budget;
  std::printf("  one card at all its bounds (%zu timers, %zu full labels 1 pixel wide): %.1f MiB;"
              " ten cards %.1f MiB\n",
              ScriptEnvironment::kTimerLimit, in.labels_filling_budget, card / 1048576.0,
              10 * card / 1048576.0);
  std::printf("engine memory outside the script heap, one environment\n");
  std::printf("  array buffers until refused             %zu of 1 MiB kept, %.1f MiB held (bound %zu MiB)\n",
              in.buffers_kept, in.buffer_bytes / 1048576.0, ScriptEnvironment::kArrayBufferLimitBytes >> 20);
  std::printf("  16 WebAssembly memories of 256 MiB      %s, %.1f MiB more resident\n", in.wasm_answer.c_str(),
              in.wasm_bytes / 1048576.0);
  std::printf("  Intl formatter (collator, number, date) %8.0f bytes each (%s)\n", in.intl_bytes,
              in.intl_answer.c_str());
  std::fflush(stdout);

  const BoundFigures bounds = MeasureBounds();
  std::printf("a card held at each bound on what it hands the native side, one environment each\n");
  PrintBound(("player objects (" + std::to_string(PlayerObjects::kMaxObjects) + ")").c_str(), bounds.players);
  PrintBound(("waiting events, 1 MiB texts (" + std::to_string(ScriptEventQueue::kMaxBytes >> 20) + " MiB)").c_str(),
             bounds.large_events);
  PrintBound(("waiting events, 64-byte texts (" + std::to_string(ScriptEventQueue::kMaxEvents) + ")").c_str(),
             bounds.small_events);
  PrintBound(("main-thread tasks (" + std::to_string(MainThreadQueue::kMaxTasksPerShare) + ")").c_str(), bounds.tasks);
  PrintBound("Script.print, 100000 lines of 1 MiB", bounds.print);
  PrintBound(("widgets, empty labels (" + std::to_string(ui_classes::kMaxWidgets) + ")").c_str(), bounds.widgets);
  std::fflush(stdout);

  fs::current_path(start_dir);

  std::printf("\nreal client, %.0f s in the world; resident memory in MiB\n", seconds);
  std::printf("%-24s %10s %10s %10s\n", "cards", "at world", "peak", "last");
  const struct {
    const char* name;
    const char* card;
  } runs[] = {{"watcher", nullptr},
              {"watcher + timer flood", bounded_cards::kTimerFloodCard},
              {"watcher + long text", bounded_cards::kLongTextCard},
              {"watcher + label cycle", bounded_cards::kLabelCycleCard},
              {"watcher + widgets", bounded_cards::kWidgetCard},
              {"watcher + wasm", bounded_cards::kWasmCard},
              {"watcher + trip loop", bounded_cards::kTripLoopCard},
              {"watcher + player keeper", bounded_cards::kPlayerKeeperCard}};
  int failures = 0;
  for (const auto& run : runs) {
    const ClientFigures f = MeasureClient(run.card, seconds);
    if (!f.ok) {
      std::printf("%-24s (the client did not reach the world or ended)\n", run.name);
      ++failures;
      continue;
    }
    std::printf("%-24s %10.1f %10.1f %10.1f\n", run.name, f.world_kib / 1024.0, f.peak_kib / 1024.0,
                f.last_kib / 1024.0);
    std::fflush(stdout);
  }
  return failures == 0 ? 0 : 1;
}
