// Prints what the card script environment costs:
// - one event call under the time limit (a handler that does almost nothing), beside the same
//   call without a limit, and the timer round trip of a zero-delay timeout;
// - the CPU that the timer threads of idle environments take (no timers, and one slow
//   interval each);
// - the start time and memory of one environment with CoffeeScript and Sugar loaded, and the
//   heap after many CoffeeScript compiles (each compile is given a file name, so the compiler
//   keeps no source maps).
//
// Runs from the runnable tree (it needs resources/js):
//   bin/script_bench            (changes to the runnable tree by itself when started elsewhere)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/script/script_environment.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory of the process in MiB.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

double HeapUsedMiB(ScriptEnvironment& env) {
  double used = 0;
  env.RunInContext([&](v8::Local<v8::Context>) {
    env.isolate()->LowMemoryNotification();
    v8::HeapStatistics stats;
    env.isolate()->GetHeapStatistics(&stats);
    used = stats.used_heap_size() / double(1 << 20);
  });
  return used;
}

v8::Local<v8::Function> GlobalFunction(v8::Local<v8::Context> context, const char* name) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> value =
      context->Global()
          ->Get(context, v8::String::NewFromUtf8(isolate, name).ToLocalChecked())
          .ToLocalChecked();
  return value.As<v8::Function>();
}

void EventCalls() {
  ScriptEnvironment env;
  env.Execute("var count = 0; function onEvent(a, b) { count += a.length + b.length; }", "bench.js",
              nullptr);
  const int kCalls = 20000;
  auto call = [&](v8::Local<v8::Context> context) {
    v8::Isolate* isolate = context->GetIsolate();
    v8::Local<v8::Value> args[] = {v8::String::NewFromUtf8Literal(isolate, "{\"id\":1}"),
                                   v8::String::NewFromUtf8Literal(isolate, "{\"text\":\"hi\"}")};
    GlobalFunction(context, "onEvent")->Call(context, context->Global(), 2, args).IsEmpty();
  };
  for (int i = 0; i < 1000; ++i) env.RunWithTimeLimit(call);  // warm up
  auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) env.RunWithTimeLimit(call);
  const double limited = Seconds(Clock::now() - start) / kCalls;
  start = Clock::now();
  for (int i = 0; i < kCalls; ++i) env.RunInContext(call);
  const double plain = Seconds(Clock::now() - start) / kCalls;
  std::printf("event call under the time limit:   %8.2f us (without limit %.2f us)\n",
              limited * 1e6, plain * 1e6);

  // A zero-delay timeout, from the call that sets it to the callback.
  env.Execute("var fired = 0; function arm() { Script.setTimeout(function () { ++fired }, 0) }",
              "bench.js", nullptr);
  const int kTimers = 500;
  double total = 0;
  for (int i = 0; i < kTimers; ++i) {
    int seen = -1;
    const auto armed = Clock::now();
    env.RunInContext([&](v8::Local<v8::Context> context) {
      GlobalFunction(context, "arm")->Call(context, context->Global(), 0, nullptr).IsEmpty();
    });
    for (;;) {
      env.RunInContext([&](v8::Local<v8::Context> context) {
        seen = context->Global()
                   ->Get(context, v8::String::NewFromUtf8Literal(context->GetIsolate(), "fired"))
                   .ToLocalChecked()
                   ->Int32Value(context)
                   .FromJust();
      });
      if (seen > i) break;
      std::this_thread::yield();
    }
    total += Seconds(Clock::now() - armed);
  }
  std::printf("zero-delay timeout round trip:     %8.2f us\n", total / kTimers * 1e6);
}

void IdleTimers() {
  constexpr int kEnvironments = 10;
  std::vector<std::unique_ptr<ScriptEnvironment>> envs;
  for (int i = 0; i < kEnvironments; ++i) envs.push_back(std::make_unique<ScriptEnvironment>());
  auto measure = [&](const char* what) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpu = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double per_second = (ProcessCpuSeconds() - cpu) / Seconds(Clock::now() - start);
    std::printf("%d idle environments, %s: %7.3f ms CPU per second\n", kEnvironments, what,
                per_second * 1e3);
  };
  measure("no timers          ");
  for (auto& env : envs) env->Execute("Script.setInterval(function () {}, 1000)", "idle.js", nullptr);
  measure("a 1 s interval each");
}

void StartAndMemory() {
  const double rss_before = ResidentMiB();
  constexpr int kEnvironments = 5;
  std::vector<std::unique_ptr<ScriptEnvironment>> envs;
  double start_total = 0;
  for (int i = 0; i < kEnvironments; ++i) {
    const auto start = Clock::now();
    envs.push_back(std::make_unique<ScriptEnvironment>());
    start_total += Seconds(Clock::now() - start);
  }
  const double rss_per_env = (ResidentMiB() - rss_before) / kEnvironments;
  ScriptEnvironment& env = *envs.front();
  const bool libraries = env.GetInfoText().find("CoffeeScript") != std::string::npos;
  std::printf("start of one environment%s: %8.1f ms (the first includes the engine's start)\n",
              libraries ? " with its libraries" : " (libraries missing!)",
              start_total / kEnvironments * 1e3);
  std::printf("memory of one environment:         %8.1f MiB resident, %.1f MiB script heap\n",
              rss_per_env, HeapUsedMiB(env));

  const double heap_before = HeapUsedMiB(env);
  constexpr int kCompiles = 2000;
  const auto start = Clock::now();
  for (int i = 0; i < kCompiles; ++i) {
    env.CompileCoffeeScript("square = (x) => x * x\nclass A\n  f: -> square " + std::to_string(i));
  }
  const double per_compile = Seconds(Clock::now() - start) / kCompiles;
  std::printf("%d CoffeeScript compiles: %.2f ms each, script heap %+.1f MiB after them\n",
              kCompiles, per_compile * 1e3, HeapUsedMiB(env) - heap_before);
}

}  // namespace

int main() {
  if (!std::filesystem::exists("resources/js")) {
    std::error_code ec;
    std::filesystem::current_path(QQO_RUN_DIR, ec);
  }
  StartAndMemory();
  EventCalls();
  IdleTimers();
  return 0;
}
