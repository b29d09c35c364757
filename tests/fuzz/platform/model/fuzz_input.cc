/*
 * Turns raw fuzz bytes into a model file and carries whatever a parser makes of it through the
 * later model stages. MakeFile either passes the bytes on as the file or applies them as byte
 * edits to a seed; each fuzzer builds that seed by writing out the model SeedModel returns.
 * Exercise runs a parsed model through Pose::Reset, SkinVertices and a scaled CollisionMesh, then
 * through line and capsule queries, so bad data that the parser lets through is also caught in
 * those stages.
 */
#include "tests/fuzz/platform/model/fuzz_input.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/model/collision_mesh.h"
#include "platform/model/skeleton.h"

namespace modelfuzz {

std::vector<uint8_t> MakeFile(const uint8_t* data, size_t size, const std::vector<uint8_t>& seed) {
  if (size == 0) return {};
  // An even first byte passes the rest on unchanged, so a single even byte gives an empty file.
  if ((data[0] & 1) == 0) return std::vector<uint8_t>(data + 1, data + size);
  std::vector<uint8_t> file = seed;
  size_t i = 1;
  for (; i + 3 <= size && !file.empty(); i += 3) {
    // The offset is 16-bit little-endian, wrapped into the file; e.g. bytes 0x10, 0x02 give 0x0210
    // = 528, which in a 500-byte seed lands at 528 % 500 = 28.
    const size_t at = (data[i] | (data[i + 1] << 8)) % file.size();
    file[at] = data[i + 2];
  }
  // With fewer than three bytes left, an odd one, n, keeps n/256 of the file; e.g. n = 129 on 500
  // bytes keeps 129 * 500 / 256 = 251 bytes.
  if (i < size && (data[i] & 1) && !file.empty()) file.resize(data[i] * file.size() / 256);
  return file;
}

platform::ModelData SeedModel() {
  platform::ModelData m;
  m.name = "シード";
  m.comment = "モデリング：テスト";
  m.frames = {{"センター", -1, {0, 1, 0}, glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0))},
              {"左足", 0, {0, 2, 0}, glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0))},
              {"左足ＩＫ", -1, {0, 0, 0}, glm::mat4(1.0f)}};
  for (int i = 0; i < 6; ++i) {
    platform::ModelVertex v;
    v.position = {float(i % 2), float(i / 2), 0};
    v.uv = {float(i % 2), float(i / 2) / 2};
    v.bones = {static_cast<uint16_t>(i / 4), 1, 0, 0};
    v.weights = {0.7f, 0.3f, 0, 0};
    m.vertices.push_back(v);
  }
  m.indices = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
  platform::ModelMaterial a;
  a.texture = m.AddTexture("a.png");
  a.sphere_texture = m.AddTexture("b.sph");
  a.sphere_mode = platform::SphereMode::kMultiply;
  a.outline = true;
  a.index_count = 6;
  platform::ModelMaterial b = a;
  b.texture = -1;
  b.index_offset = 6;
  m.materials = {a, b};
  m.ik_chains = {{2, 1, 10, 0.5f, {{0, true, {-1, 0, 0}, {0, 0, 0}}}}};
  m.Finish();
  return m;
}

void Exercise(const platform::ModelData& model) {
  platform::Pose pose;
  pose.Reset(model);
  std::vector<glm::vec3> positions;
  platform::SkinVertices(model, pose.skinning(), positions);
  const platform::CollisionMesh mesh =
      platform::CollisionMesh::FromModel(model, glm::scale(glm::mat4(1.0f), glm::vec3(20.0f)), {16, 8, 16});
  const glm::vec3 lo = mesh.bounds_min(), hi = mesh.bounds_max();
  mesh.Line(lo - 1.0f, hi + 1.0f);
  mesh.Line(glm::vec3(hi.x, hi.y + 5, lo.z), glm::vec3(lo.x, lo.y - 5, hi.z));
  mesh.Capsule(lo, hi, 1.0f);
}

}  // namespace modelfuzz
