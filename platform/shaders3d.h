#pragma once
// The GL programs of 3D drawing with their uniform locations, compiled once per context.
// Main thread with a context; nullptr when a program does not compile (logged by the cache).
#include <epoxy/gl.h>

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

// Texels per material in the material table (see model_gpu.h).
inline constexpr int kMaterialTexels = 5;

struct ModelProgram {
  GLuint id = 0;
  GLint view_projection = -1, view_rotation = -1, world = -1, world_normal = -1, eye = -1;
  GLint stream = -1, palette_base = -1, outline_base = -1, materials = -1;
  GLint outline_pass = -1, outline_unit = -1, viewport = -1;
  GLint texture = -1, has_texture = -1, sphere = -1, sphere_mode = -1;
  GLint lighting = -1, light_direction = -1, light_diffuse = -1, light_ambient = -1,
        light_specular = -1;
};

struct PolygonProgram {
  GLuint id = 0;
  GLint view_projection = -1;
  GLint lighting = -1, light_direction = -1, light_diffuse = -1, light_ambient = -1;
  GLint has_texture = -1, use_texture_alpha = -1, clamp = -1, texture_rect = -1;
};

const ModelProgram* GetModelProgram();
const PolygonProgram* GetPolygonProgram();

}  // namespace platform
