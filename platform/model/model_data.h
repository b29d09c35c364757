#pragma once
// The CPU-side form of a loaded model: everything that drawing uploads to the GPU (vertices with
// up to four bone influences, a triangle list, materials with their index ranges, the texture
// file images) and the skeleton that motions move (frames with names, parents and bind pose).
//
// Conventions: left-handed, +Y up, a model faces -Z; clockwise triangles (seen from the front)
// are front faces; matrices are glm column-major with column vectors, so m[3] holds the
// translation (the fourth row of the row-vector matrices that the model files store).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace platform {

enum class ModelFormat { kUnknown, kPmd, kPmx, kX, kMv1 };
std::string_view ModelFormatName(ModelFormat format);

struct ModelVertex {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 1.0f, 0.0f};
  glm::vec2 uv{0.0f};  // v runs downwards, as the files store it
  std::array<uint16_t, 4> bones{0, 0, 0, 0};
  glm::vec4 weights{1.0f, 0.0f, 0.0f, 0.0f};  // sum 1
  float outline_scale = 1.0f;                  // 0: this vertex draws no outline
};

enum class SphereMode : uint8_t { kNone, kMultiply, kAdd };

struct ModelMaterial {
  std::string name;
  glm::vec4 diffuse{1.0f};
  glm::vec3 ambient{0.0f};
  glm::vec3 specular{0.0f};
  float specular_power = 0.0f;
  glm::vec3 emissive{0.0f};
  int texture = -1;         // index into ModelData::textures, -1 for none
  int sphere_texture = -1;  // likewise
  SphereMode sphere_mode = SphereMode::kNone;
  std::string toon;  // shared toon texture name ("toon01.bmp"), empty for none
  bool two_sided = false;
  bool outline = false;  // the material draws an outline (edge)
  glm::vec4 outline_color{0.0f, 0.0f, 0.0f, 1.0f};
  // The edge size of the model file (1.0 is the standard outline of a PMD material), and a width
  // in pixels that the outline keeps at least; both are scaled by the client's edge setting.
  float outline_width = 0.0f;
  float outline_dot_width = 0.0f;
  uint32_t index_offset = 0;       // first index of its triangles in ModelData::indices
  uint32_t index_count = 0;
};

struct ModelTexture {
  std::string file_name;       // as the model names it (UTF-8, '/' separators)
  std::vector<uint8_t> image;  // the whole file; empty when it could not be read
  bool found = false;
  // An earlier entry that names the same file: its image (and what is decoded of it) serves
  // this one too, and this one's own image stays empty. -1 for none.
  int same_as = -1;
};

struct IkLink {
  int frame = -1;
  bool limited = false;  // angle limits (radians, per axis, in the link's local frame)
  glm::vec3 lower{0.0f};
  glm::vec3 upper{0.0f};
};

// The most links an IK chain may have: what a PMD file's count byte holds (real chains have one to
// a dozen); a PMX chain with more is refused before its links are read.
inline constexpr uint32_t kMaxIkLinks = 255;
// The most iterations a pose solves a chain with (files may ask for more).
inline constexpr int kMaxIkSolveIterations = 256;
// The most frame updates that solving every IK chain of a model may take in one pose (the walks
// from each link down to its target, and for each iteration each link with the frames below it).
// A pair of legs with toes takes a few hundred and a model with fifty chains of ten links some
// tens of thousands; at the bound a pose takes a few milliseconds, so no file can make the frame
// loop crawl through its IK.
inline constexpr size_t kMaxIkStepsPerPose = size_t{1} << 17;

struct IkChain {
  int frame = -1;   // the IK frame whose position is the goal
  int target = -1;  // the frame brought to the goal
  int iterations = 0;
  float angle_limit = 0.0f;  // radians per iteration step
  std::vector<IkLink> links;  // from the target's parent upwards
};

struct ModelFrame {
  std::string name;  // UTF-8
  int parent = -1;
  glm::vec3 bind_position{0.0f};  // model space, bind pose
  glm::mat4 bind_local{1.0f};     // bind transform relative to the parent
};

struct ModelData {
  ModelFormat format = ModelFormat::kUnknown;
  std::string name;     // UTF-8
  std::string comment;  // UTF-8
  std::vector<ModelVertex> vertices;
  std::vector<uint32_t> indices;  // triangle list
  std::vector<ModelMaterial> materials;
  std::vector<ModelTexture> textures;
  std::vector<ModelFrame> frames;
  std::vector<IkChain> ik_chains;
  std::vector<std::string> toon_textures;  // the ten shared toon names a PMD may replace

  // Derived by Finish().
  std::vector<int> frame_order;  // every frame after its parent
  std::vector<glm::mat4> bind_world;
  std::vector<glm::mat4> inverse_bind_world;
  glm::vec3 bounds_min{0.0f};
  glm::vec3 bounds_max{0.0f};

  // The number of the texture of that file name, added when new; '\\' becomes '/'.
  int AddTexture(std::string_view file_name);
  // Sets each frame's bind_local to the translation from its parent's bind_position to its
  // own, as for models that store only positions (PMD, PMX).
  void SetBindFromPositions();
  // Index of the frame of that name, -1 when there is none.
  int FindFrame(std::string_view frame_name) const;
  // Checks every reference (indices, bones, parents without cycles, material ranges, texture
  // numbers) and the IK chains' links and work (kMaxIkLinks, kMaxIkStepsPerPose), normalises the
  // weights and computes the derived data. Throws ModelFormatError.
  void Finish();
};

}  // namespace platform
