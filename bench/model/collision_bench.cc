// Figures for the stage collision queries a frame makes (floor segments, the camera's line,
// body and shadow capsules), on the generated stage at scale 20 and on a large stage of half a
// million triangles, with the grid of 128 x 64 x 128 cells and, for comparison, without one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/model/collision_mesh.h"
#include "tools/modelgen/stage.h"

namespace {

constexpr float kScale = 20.0f;

const platform::ModelData& Town() {
  static const platform::ModelData town = modelgen::BuildStage().model;
  return town;
}

// Rolling hills of 500 x 500 quads, 2 units each.
const platform::ModelData& Hills() {
  static const platform::ModelData hills = [] {
    platform::ModelData m;
    const int n = 500;
    for (int z = 0; z <= n; ++z) {
      for (int x = 0; x <= n; ++x) {
        platform::ModelVertex v;
        v.position = {x * 2.0f - n, 3.0f * std::sin(x * 0.07f) * std::cos(z * 0.05f), z * 2.0f - n};
        m.vertices.push_back(v);
      }
    }
    for (uint32_t z = 0; z < uint32_t(n); ++z) {
      for (uint32_t x = 0; x < uint32_t(n); ++x) {
        const uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
        m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
      }
    }
    platform::ModelMaterial mat;
    mat.index_count = static_cast<uint32_t>(m.indices.size());
    m.materials = {mat};
    m.Finish();
    return m;
  }();
  return hills;
}

const platform::CollisionMesh& Mesh(const platform::ModelData& model, bool grid) {
  static std::map<std::pair<const platform::ModelData*, bool>, platform::CollisionMesh> meshes;
  auto it = meshes.find({&model, grid});
  if (it == meshes.end()) {
    it = meshes.emplace(std::make_pair(&model, grid),
                        platform::CollisionMesh::FromModel(model, glm::scale(glm::mat4(1.0f), glm::vec3(kScale)),
                                                      grid ? glm::ivec3(128, 64, 128) : glm::ivec3(1, 1, 1)))
             .first;
  }
  return it->second;
}

// Random places over the model, in world units.
std::vector<glm::vec3> Places(const platform::ModelData& model) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> x(model.bounds_min.x * 0.8f, model.bounds_max.x * 0.8f);
  std::uniform_real_distribution<float> z(model.bounds_min.z * 0.8f, model.bounds_max.z * 0.8f);
  std::vector<glm::vec3> out;
  for (int i = 0; i < 1024; ++i) out.emplace_back(x(rng) * kScale, 0.0f, z(rng) * kScale);
  return out;
}

const platform::ModelData& Pick(int which) { return which == 0 ? Town() : Hills(); }

void BM_Setup(benchmark::State& state) {
  const platform::ModelData& model = Pick(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::CollisionMesh::FromModel(
        model, glm::scale(glm::mat4(1.0f), glm::vec3(kScale)), glm::ivec3(128, 64, 128)));
  }
  state.counters["triangles"] = double(model.indices.size() / 3);
}

// Runs one query per iteration at the random places of the benchmark's stage (range 0) with
// or without the grid (range 1).
template <class Query>
void RunQueries(benchmark::State& state, Query query) {
  const auto& mesh = Mesh(Pick(state.range(0)), state.range(1) != 0);
  const auto places = Places(Pick(state.range(0)));
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(query(mesh, places[i++ % places.size()]));
}

// The character's floor test: from half its height above the feet to 50 units below.
void BM_FloorSegment(benchmark::State& state) {
  RunQueries(state, [](const platform::CollisionMesh& mesh, const glm::vec3& p) {
    return mesh.Line(p + glm::vec3(0, 0.8f * kScale, 0), p - glm::vec3(0, 50 * kScale, 0));
  });
}

// The camera's line from the look-at point to the eye, 7 units behind and above.
void BM_CameraLine(benchmark::State& state) {
  RunQueries(state, [](const platform::CollisionMesh& mesh, const glm::vec3& p) {
    const glm::vec3 t = p + glm::vec3(0, 1.5f * kScale, 0);
    return mesh.Line(t, t + glm::vec3(0.3f, 0.34f, -0.94f) * (7 * kScale));
  });
}

// The body's wall test: a capsule of radius 0.4 from 1.0 to 1.5 above the feet.
void BM_BodyCapsule(benchmark::State& state) {
  RunQueries(state, [](const platform::CollisionMesh& mesh, const glm::vec3& p) {
    return mesh.Capsule(p + glm::vec3(0, 1.0f * kScale, 0), p + glm::vec3(0, 1.5f * kScale, 0), 0.4f * kScale);
  });
}

// The shadow's capsule: from half the height above the feet to the height below, radius 0.35.
void BM_ShadowCapsule(benchmark::State& state) {
  RunQueries(state, [](const platform::CollisionMesh& mesh, const glm::vec3& p) {
    return mesh.Capsule(p + glm::vec3(0, 0.8f * kScale, 0), p - glm::vec3(0, 1.6f * kScale, 0), 0.35f * kScale);
  });
}

// Arguments: stage (0 the town, 1 the hills), grid (1) or none (0).
BENCHMARK(BM_Setup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorSegment)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0});
BENCHMARK(BM_CameraLine)->Args({0, 1})->Args({0, 0})->Args({1, 1});
BENCHMARK(BM_BodyCapsule)->Args({0, 1})->Args({0, 0})->Args({1, 1});
BENCHMARK(BM_ShadowCapsule)->Args({0, 1})->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
