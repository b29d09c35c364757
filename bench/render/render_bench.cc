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
// BM_CharacterOverhead/0  one character's whole frame work (motions, draw call with its
//                  palette, outline pass, shadow) for a model with the character's skeleton
//                  and materials but one triangle per material: what the kit costs per
//                  character beside the renderer's work per triangle. /1 without the shadow,
//                  /2 the motions alone (set, and the pose blended when drawn).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/model/model_file.h"
#include "platform/model/model_kit.h"
#include "platform/model_draw.h"
#include "tools/modelgen/file_writers.h"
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

// The characters' height in model units (their info.json height times the stage scale).
constexpr float kFigureHeight = viewer::ViewerScene::kCharacterHeight * viewer::ViewerScene::kStageScale;

// Grows the crowd to n characters on a grid around the first start point, every one at its
// own blend and phase, and points the camera at them.
void EnsureCrowd(viewer::ViewerScene& scene, int n) {
  const float spacing = 0.7f * kFigureHeight;
  while (scene.character_count() < n) {
    const int i = scene.character_count();
    const float x = (i % 10 - 4.5f) * spacing;
    const float z = -200.0f + (i / 10 - 4.5f) * spacing;
    const int c = scene.AddCharacter(x, z, i * 0.9f);
    scene.SetPose(c, viewer::CharacterPose{(i % 5) / 4.0f, i * 2.5f});
  }
  viewer::OrbitView view;
  view.target = glm::vec3(0.0f, 0.5f * kFigureHeight, -200.0f);
  view.yaw = 3.1415927f;
  view.pitch = 0.5f;
  view.distance = 11.5f * kFigureHeight;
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

// The character's model cut down to one triangle per material.
std::vector<uint8_t> SkeletonOnlyCharacter() {
  const std::string path =
      ResourcesDir() + "/models/ささめ(ほしかげ)式アンノウン/アンノウン.pmd";
  platform::ModelData data = *platform::LoadModelFile(std::filesystem::u8path(path)).data;
  std::vector<uint32_t> indices;
  for (platform::ModelMaterial& m : data.materials) {
    const uint32_t first = m.index_offset;
    m.index_offset = static_cast<uint32_t>(indices.size());
    m.index_count = std::min<uint32_t>(m.index_count, 3);
    indices.insert(indices.end(), data.indices.begin() + first,
                   data.indices.begin() + first + m.index_count);
  }
  data.indices = indices;
  return modelgen::WritePmd(data);
}

// Serves the stand, walk and run motions to a load from memory, in that order.
int ReadMotion(const wchar_t* name, void** buffer, int* size, void* user) {
  auto* next = static_cast<int*>(user);
  static const char* const kFiles[] = {"basic_stand.vmd", "basic_walk.vmd", "basic_run.vmd"};
  const std::wstring requested(name);
  if (*next >= 3 || requested.find(L"L.vmd") == std::wstring::npos) return -1;
  const auto bytes = platform::ReadWholeFile(ResourcesDir() + "/motions/" + kFiles[(*next)++], 1 << 20);
  if (!bytes) return -1;
  auto* copy = new uint8_t[bytes->size()];
  std::copy(bytes->begin(), bytes->end(), copy);
  *buffer = copy;
  *size = static_cast<int>(bytes->size());
  return 0;
}
int ReleaseMotion(void* buffer, void*) {
  delete[] static_cast<uint8_t*>(buffer);
  return 0;
}

void BM_CharacterOverhead(benchmark::State& state) {
  World& world = GetWorld();
  if (!world.ok) {
    state.SkipWithError("no window or no resources");
    return;
  }
  static const std::vector<uint8_t> image = SkeletonOnlyCharacter();
  int next_motion = 0;
  const int model = platform::LoadModelFromMemory(image.data(), image.size(), ReadMotion,
                                                  ReleaseMotion, &next_motion);
  if (model == -1 || platform::GetMotionCount(model) != 3) {
    state.SkipWithError("the cut-down character does not load with its motions");
    return;
  }
  const int stand = platform::AttachMotion(model, 0);
  const int run = platform::AttachMotion(model, 2);
  const glm::vec3 feet(0.0f, world.scene->FloorHeight(0.0f, -200.0f), -200.0f);
  platform::SetModelPosition(model, feet);
  EnsureCrowd(*world.scene, 1);  // the camera on the first start point
  float time = 0.0f;
  int frame = 0;
  platform::Clear();
  double cpu = 0.0;
  for (auto _ : state) {
    const double before = ThreadCpuSeconds();
    time += 0.5f;
    platform::SetAttachedMotionTime(model, stand, std::fmod(time, platform::GetAttachedMotionLength(model, stand)));
    platform::SetAttachedMotionTime(model, run, std::fmod(time, platform::GetAttachedMotionLength(model, run)));
    platform::SetAttachedMotionRate(model, stand, 0.5f);
    platform::SetAttachedMotionRate(model, run, 0.5f);
    if (state.range(0) != 2) platform::DrawModel(model);
    if (state.range(0) == 0) world.scene->DrawShadow(feet);
    cpu += ThreadCpuSeconds() - before;
    if (++frame % 256 == 0) platform::Flip();  // keeps the renderer's queue short
  }
  state.counters["cpu_us"] = cpu * 1e6 / static_cast<double>(state.iterations());
  platform::DeleteModel(model);
}
// 0: motions, model and shadow; 1: motions and model; 2: motions alone.
BENCHMARK(BM_CharacterOverhead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
