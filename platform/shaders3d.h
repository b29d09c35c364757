#pragma once
// The GL programs of 3D drawing with their uniform locations, compiled once per context.
// Main thread with a context; nullptr when a program does not compile (logged by the cache).
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

namespace platform {

// Vertex attribute numbers of the model program.
enum ModelAttribute : GLuint {
  kAttrPosition = 0,
  kAttrNormal = 1,
  kAttrUv = 2,
  kAttrBones = 3,
  kAttrWeights = 4,
  kAttrOutline = 5,
  kAttrMaterial = 6,
};

// Vectors (vec4) per material in the material table (see model_gpu.h).
inline constexpr int kMaterialTexels = 5;

// Which form of the model program draws a group of a model. llvmpipe and other software
// renderers run both sides of every branch, so each pass gets a program of its own:
// - storage: small models keep their per-draw data (the outline widths, then the skinning
//   matrices) and their material table in uniform blocks sized for them (max_bones and
//   max_materials, powers of two); a model too large for a uniform block reads both from buffer
//   textures instead;
// - bones_per_vertex: 0 for a model in its bind pose, else the most influences any vertex has
//   (1, 2 or 4);
// - outline: the inverted-hull pass (no lighting, no texture);
// - textured, sphere (0 none, 1 multiply, 2 add): what the surface samples.
struct ModelProgramKey {
  bool buffer_textures = false;
  int max_bones = 0;
  int max_materials = 0;
  int bones_per_vertex = 0;
  bool outline = false;
  bool textured = false;
  int sphere = 0;
  friend bool operator==(const ModelProgramKey&, const ModelProgramKey&) = default;
};
// The storage part for a model of that many frames and materials (the rest left at none).
ModelProgramKey ModelProgramKeyFor(size_t frames, size_t materials);

// Uniform block binding points of the model program.
inline constexpr GLuint kDrawBlockBinding = 0;
inline constexpr GLuint kMaterialBlockBinding = 1;

struct ModelProgram {
  GLuint id = 0;
  ModelProgramKey key;
  GLint world_view_projection = -1, view_rotation = -1, view_direction = -1, world_normal = -1;
  GLint stream = -1, palette_base = -1, outline_base = -1, materials = -1;
  GLint outline_unit = -1, viewport = -1;
  GLint lighting = -1, light_direction = -1, light_diffuse = -1, light_ambient = -1,
        light_specular = -1;
};

struct PolygonProgram {
  GLuint id = 0;
  GLint view_projection = -1;
  GLint lighting = -1, light_direction = -1, light_diffuse = -1, light_ambient = -1;
  GLint has_texture = -1, use_texture_alpha = -1, clamp = -1, texture_rect = -1;
};

const ModelProgram* GetModelProgram(const ModelProgramKey& key);
const PolygonProgram* GetPolygonProgram();

}  // namespace platform
