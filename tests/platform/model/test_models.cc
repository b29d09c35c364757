/*
 * Builds the fixtures the model tests share: paths into the generated resources folder, a fully
 * filled two-bone PMD arm, and a motion with one bone track whose keys turn about the y axis.
 */
#include "tests/platform/model/test_models.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

namespace modeltest {

std::string ResourcePath(const std::string& relative) {
  return std::string(QQO_TEST_RESOURCES) + "/" + relative;
}

std::vector<uint8_t> ReadResource(const std::string& relative) {
  std::ifstream in(ResourcePath(relative), std::ios::binary);
  // A resource that cannot be opened throws with its relative path instead of yielding an empty
  // buffer.
  if (!in) throw std::runtime_error("missing generated resource " + relative);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

platform::ModelData ArmModel() {
  platform::ModelData m;
  m.format = platform::ModelFormat::kPmd;
  m.name = "腕テスト";
  m.comment = "テスト用";
  m.frames = {{"根元", -1, {0, 0, 0}, glm::mat4(1.0f)},
              {"先", 0, {0, 2, 0}, glm::translate(glm::mat4(1.0f), glm::vec3(0, 2, 0))}};
  // Each vertex lies in the z = 0 plane with its normal along -z, weight w0 on b0 and the rest on
  // b1; the uv maps y = 0 to v = 1 and y = 2 to v = 0, so y = 1 gives v = 0.5.
  auto vertex = [](float x, float y, uint16_t b0, uint16_t b1, float w0) {
    platform::ModelVertex v;
    v.position = {x, y, 0};
    v.normal = {0, 0, -1};
    v.uv = {x, 1 - y / 2};
    v.bones = {b0, b1, 0, 0};
    v.weights = {w0, 1 - w0, 0, 0};
    return v;
  };
  m.vertices = {vertex(0, 0, 0, 0, 1), vertex(1, 0, 0, 0, 1), vertex(0, 1, 0, 1, 0.5f),
                vertex(1, 1, 0, 1, 0.5f), vertex(0, 2, 1, 1, 1), vertex(1, 2, 1, 1, 1)};
  // Clockwise seen from -z: front faces look towards -z.
  m.indices = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5};
  platform::ModelMaterial mat;
  mat.name = "material0";
  mat.diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
  mat.ambient = {0.4f, 0.3f, 0.2f};
  mat.specular = {0.1f, 0.1f, 0.1f};
  mat.specular_power = 5;
  mat.texture = m.AddTexture("tex.tga");
  mat.sphere_texture = m.AddTexture("sph.spa");
  mat.sphere_mode = platform::SphereMode::kAdd;
  mat.toon = "toon03.bmp";
  mat.outline = true;
  mat.outline_width = 1;
  mat.outline_dot_width = 1;
  mat.index_offset = 0;
  // Twelve indices, all four triangles, belong to this single material.
  mat.index_count = 12;
  m.materials = {mat};
  m.Finish();
  return m;
}

platform::Motion OneTrackMotion(const std::string& bone, const std::vector<KeySpec>& keys) {
  platform::Motion motion;
  motion.model_name = "test";
  platform::BoneTrack track{bone, {}};
  for (const KeySpec& k : keys) {
    platform::BoneKey key;
    key.frame = k.frame;
    // Yaw in degrees becomes a quaternion about +y; keys keep the order given, and Finish runs
    // only once the track is in place.
    key.rotation = glm::angleAxis(glm::radians(k.yaw_degrees), glm::vec3(0, 1, 0));
    key.position = {k.x, k.y, k.z};
    track.keys.push_back(key);
  }
  motion.tracks.push_back(track);
  motion.Finish();
  return motion;
}

}  // namespace modeltest
