/*
 * Builds the drawing tests' models with a mesh builder and turns them into PMD, TGA or VMD byte
 * images. The box variants start from BoxModel, then change frames, bone weights or textures,
 * calling Finish again where the frames or vertices change. Files::Read hands each requested file
 * out as a fresh heap copy, which Files::Release frees, and Load passes these callbacks only when
 * a Files is given.
 */
#include "tests/platform/render/render_test_models.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/model/model_kit.h"
#include "tools/modelgen/file_writers.h"
#include "tools/modelgen/mesh_builder.h"

namespace rendertest {
namespace {

// Ambient matches diffuse and alpha is 1, so the material draws as an opaque single colour.
platform::ModelMaterial Flat(const glm::vec3& colour) {
  platform::ModelMaterial m;
  m.name = "flat";
  m.diffuse = glm::vec4(colour, 1.0f);
  m.ambient = colour;
  return m;
}

// Each model starts with one root frame whose parent is -1; ArmMotion's model_name matches the
// "box" name set here.
platform::ModelData Begin() {
  platform::ModelData model;
  model.format = platform::ModelFormat::kPmd;
  model.name = "box";
  model.comment = "test";
  model.frames = {{"root", -1, glm::vec3(0.0f), glm::mat4(1.0f)}};
  return model;
}

}  // namespace

platform::ModelData BoxModel(const glm::vec3& colour, const glm::vec3& front_colour, float half,
                             const glm::vec3& centre) {
  platform::ModelData model = Begin();
  modelgen::MeshBuilder mesh(model);
  const int body = mesh.AddMaterial(Flat(colour));
  const int front = mesh.AddMaterial(Flat(front_colour));
  // For example, centre (0, 0, 30) and half 12 give lo (-12, -12, 18) and hi (12, 12, 42).
  const glm::vec3 lo = centre - glm::vec3(half), hi = centre + glm::vec3(half);
  mesh.Quad(body, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z},
            {0, 1, 0});
  mesh.Quad(body, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z},
            {0, -1, 0});
  // Only the face at z = lo.z, whose normal points to -z, takes the front material; the other five
  // faces use body.
  mesh.Quad(front, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
            {0, 0, -1});
  mesh.Quad(body, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z},
            {0, 0, 1});
  mesh.Quad(body, {lo.x, lo.y, hi.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z},
            {-1, 0, 0});
  mesh.Quad(body, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z},
            {1, 0, 0});
  mesh.Finish();
  model.Finish();
  return model;
}

platform::ModelData OutlinedBallModel(const glm::vec3& colour, float radius) {
  platform::ModelData model = Begin();
  modelgen::MeshBuilder mesh(model);
  platform::ModelMaterial material = Flat(colour);
  material.outline = true;
  material.outline_width = 1.0f;
  material.outline_dot_width = 1.0f;
  const int m = mesh.AddMaterial(material);
  mesh.Ellipsoid(m, glm::vec3(0.0f), glm::vec3(radius), 0, 64, 32);
  mesh.Finish();
  model.Finish();
  return model;
}

platform::ModelData ArmBoxModel(const glm::vec3& colour) {
  platform::ModelData model = BoxModel(colour, colour, 2.0f);
  model.frames.push_back({"arm", 0, glm::vec3(0.0f), glm::mat4(1.0f)});
  // Frame 1 is the "arm" frame pushed just above, so every vertex is bound to it and moves with
  // the arm motion.
  for (platform::ModelVertex& v : model.vertices) v.bones = {1, 1, 0, 0};
  model.Finish();
  return model;
}

platform::ModelData TexturedBoxModel() {
  // This box uses the default half size of 5, and both of its materials share the one texture.
  platform::ModelData model = BoxModel(glm::vec3(1.0f), glm::vec3(1.0f));
  const int texture = model.AddTexture("paint.tga");
  for (platform::ModelMaterial& m : model.materials) m.texture = texture;
  return model;
}

Bytes SolidTga(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  modelgen::Image image;
  image.width = image.height = 2;
  // 2 x 2 pixels at 4 bytes each make 16 bytes, and the loops fill every pixel.
  image.rgba.resize(16);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) image.Set(x, y, r, g, b, a);
  }
  return modelgen::WriteTga(image);
}

Bytes ArmMotion(const glm::vec3& offset) {
  platform::Motion motion;
  motion.model_name = "box";
  // Two keys run from the bind position at frame 0 to the offset at frame 30, giving the motion a
  // length of 30 frames.
  platform::BoneTrack track{"arm", {}};
  platform::BoneKey start;
  start.frame = 0;
  platform::BoneKey end;
  end.frame = 30;
  end.position = offset;
  track.keys = {start, end};
  motion.tracks.push_back(track);
  motion.Finish();
  return modelgen::WriteVmd(motion);
}

Bytes Pmd(const platform::ModelData& model) { return modelgen::WritePmd(model); }

int Files::Read(const wchar_t* name, void** buffer, int* size, void* user) {
  auto* files = static_cast<Files*>(user);
  const std::wstring requested(name);
  const Bytes* bytes = nullptr;
  // A name ending in "L.vmd" takes the next motion in order, and once the list runs out, further
  // requests fail.
  if (requested.size() >= 5 && requested.compare(requested.size() - 5, 5, L"L.vmd") == 0) {
    if (files->next_motion < files->motions.size()) bytes = &files->motions[files->next_motion++];
  } else {
    const auto it = files->named.find(requested);
    if (it != files->named.end()) bytes = &it->second;
  }
  if (bytes == nullptr) return -1;
  // The loader gets its own copy, which stays valid until Release deletes it.
  auto* copy = new uint8_t[bytes->size()];
  std::memcpy(copy, bytes->data(), bytes->size());
  *buffer = copy;
  *size = static_cast<int>(bytes->size());
  return 0;
}

int Files::Release(void* buffer, void*) {
  delete[] static_cast<uint8_t*>(buffer);
  return 0;
}

// With a null files pointer, both callbacks are null too, so the model can load no extra files.
int Load(const Bytes& image, Files* files) {
  return platform::LoadModelFromMemory(image.data(), image.size(), files ? Files::Read : nullptr,
                                       files ? Files::Release : nullptr, files);
}

}  // namespace rendertest
