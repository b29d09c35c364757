// Frame time of the world's 3D drawing at 800 x 600: the stage and skydome with 1, 20 and 100
// characters, each blending stand and run and moving its motions on every frame, each with its
// drop shadow; and what every character costs the CPU per frame.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/main/bin/render_bench
//
// BM_Frame/N       wall time of one whole frame (motions, clear, draw, present); fps counter.
//                  cpu_us_per_char: main-thread CPU time of the characters' share of the frame
//                  (motions moved on, skinning palettes, draw calls and shadows) divided by N.
//                  Under llvmpipe the draw calls also run the vertex shading on this thread.
// BM_CharacterCpu  the kit's CPU work for one character and frame without the GL: the motions'
//                  times and rates set, the pose blended and the skinning matrices made.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/model/model_kit.h"
#include "platform/window.h"
#include "tools/modelviewer/viewer_scene.h"

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

std::string ResourcesDir() {
  const char* env = std::getenv("QQO_RESOURCES");
  return env != nullptr ? env : std::string(QQO_RUN_DIR) + "/resources";
}

// One window and one loaded scene for the whole run.
struct World {
  bool ok = false;
  std::unique_ptr<viewer::ViewerScene> scene;
};

World& GetWorld() {
  static World world = [] {
    World w;
    platform::GraphicsMode mode;
    mode.width = 800;
    mode.height = 600;
    mode.refresh_rate = 0;  // unpaced: the frame takes what drawing takes
    mode.title = "render bench";
    if (platform::Init(mode) != 0) return w;
    w.scene = std::make_unique<viewer::ViewerScene>();
    std::string error;
    if (!w.scene->Load(ResourcesDir(), &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return w;
    }
    w.ok = true;
    return w;
  }();
  return world;
}

// Grows the crowd to n characters on a grid around the first start point, every one at its
// own blend and phase, and points the camera at them.
void EnsureCrowd(viewer::ViewerScene& scene, int n) {
  while (scene.character_count() < n) {
    const int i = scene.character_count();
    const float x = (i % 10 - 4.5f) * 14.0f;
    const float z = -200.0f + (i / 10 - 4.5f) * 14.0f;
    const int c = scene.AddCharacter(x, z, i * 0.9f);
    scene.SetPose(c, viewer::CharacterPose{(i % 5) / 4.0f, i * 2.5f});
  }
  viewer::OrbitView view;
  view.target = glm::vec3(0.0f, 10.0f, -200.0f);
  view.yaw = 3.1415927f;
  view.pitch = 0.5f;
  view.distance = 230.0f;
  scene.SetView(view);
}

void BM_Frame(benchmark::State& state) {
  World& world = GetWorld();
  if (!world.ok) {
    state.SkipWithError("no window or no resources");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  viewer::ViewerScene scene_for_n;  // a fresh crowd of exactly n
  std::string error;
  if (!scene_for_n.Load(ResourcesDir(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  EnsureCrowd(scene_for_n, n);
  // A few frames first: the renderer compiles its shader variants on first use.
  for (int i = 0; i < 5; ++i) {
    platform::Clear();
    scene_for_n.Draw();
    platform::Flip();
  }
  double character_cpu = 0.0;
  for (auto _ : state) {
    platform::ProcessMessages();
    platform::Clear();
    scene_for_n.DrawBackground();
    const double before = ThreadCpuSeconds();
    scene_for_n.Advance(1000.0f / 60.0f);
    scene_for_n.DrawCharacters();
    character_cpu += ThreadCpuSeconds() - before;
    platform::Flip();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  state.counters["cpu_us_per_char"] =
      character_cpu * 1e6 / (static_cast<double>(state.iterations()) * n);
}
BENCHMARK(BM_Frame)->Arg(1)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CharacterCpu(benchmark::State& state) {
  World& world = GetWorld();
  if (!world.ok) {
    state.SkipWithError("no window or no resources");
    return;
  }
  viewer::ViewerScene& scene = *world.scene;
  EnsureCrowd(scene, 1);
  const int model = scene.CharacterModel(0);
  platform::ModelDrawState draw_state;
  for (auto _ : state) {
    scene.Advance(1000.0f / 60.0f);
    benchmark::DoNotOptimize(platform::GetModelDrawState(model, draw_state));
  }
  state.SetLabel(std::to_string(draw_state.skinning.size()) + " frames");
}
BENCHMARK(BM_CharacterCpu)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
