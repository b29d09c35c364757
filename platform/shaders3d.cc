/*
 * Holds the GLSL sources of the model and polygon programs and builds them through
 * GetShaderProgram, one model program per ModelProgramKey. Each key becomes #define lines
 * prepended to both model sources, and the same values spell the cache name, so equal keys share
 * one program. The built programs, their uniform locations and their texture-unit and block
 * bindings live in a cache tied to the GL generation. A new context drops the whole cache and
 * reads GL_MAX_UNIFORM_BLOCK_SIZE again. ModelProgramKeyFor picks uniform blocks when both blocks
 * fit that limit, and the buffer-texture form otherwise.
 */
#include "platform/shaders3d.h"

#include <algorithm>
#include <deque>
#include <string>

#include "platform/pass3d.h"
#include "platform/renderer.h"

namespace platform {
namespace {

// Model surfaces and their outlines (see ModelProgramKey for the forms). Per draw: one vector
// per material (outline width, outline dot width, 0, 0) and the skinning matrices (the three
// rows of each affine transform). The material
// table holds five vectors per material: diffuse; ambient and specular power; specular and the
// toon flag; emissive; outline colour.
const char* const kModelVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in uvec4 a_bones;
layout(location = 4) in vec4 a_weights;
layout(location = 5) in float a_outline;
layout(location = 6) in uint a_material;
uniform mat4 u_world_view_projection;
uniform mat3 u_world_normal;
uniform float u_outline_unit;
uniform vec2 u_viewport;
#if BUFFER_TEXTURES
uniform samplerBuffer u_stream;
uniform int u_palette_base;
uniform int u_outline_base;
// A bone: the three rows of its affine transform.
mat3x4 Bone(uint b) {
  int t = u_palette_base + int(b) * 3;
  return mat3x4(texelFetch(u_stream, t), texelFetch(u_stream, t + 1), texelFetch(u_stream, t + 2));
}
vec4 Outline(uint m) { return texelFetch(u_stream, u_outline_base + int(m)); }
#else
layout(std140) uniform Draw {
  vec4 u_outlines[MAX_MATERIALS];
  vec4 u_bone_rows[MAX_BONES * 3];
};
mat3x4 Bone(uint b) {
  int t = int(b) * 3;
  return mat3x4(u_bone_rows[t], u_bone_rows[t + 1], u_bone_rows[t + 2]);
}
vec4 Outline(uint m) { return u_outlines[m]; }
#endif
flat out uint v_material;
#if !OUTLINE
out vec3 v_normal;
#endif
#if TEXTURED
out vec2 v_uv;
#endif

void main() {
  vec4 p = vec4(a_position, 1.0);
  vec3 n = a_normal;
#if BONES_PER_VERTEX == 1
  mat3x4 s = Bone(a_bones.x);
#elif BONES_PER_VERTEX == 2
  mat3x4 s = Bone(a_bones.x) * a_weights.x + Bone(a_bones.y) * a_weights.y;
#elif BONES_PER_VERTEX == 4
  mat3x4 s = Bone(a_bones.x) * a_weights.x + Bone(a_bones.y) * a_weights.y +
             Bone(a_bones.z) * a_weights.z + Bone(a_bones.w) * a_weights.w;
#endif
#if BONES_PER_VERTEX > 0
  // Row times column: p * s gives the rows' dot products with p.
  p = vec4(p * s, 1.0);
  n = vec4(n, 0.0) * s;
#endif
  v_material = a_material;
#if OUTLINE
  vec4 w = Outline(a_material);
  if (w.x <= 0.0 && w.y <= 0.0) {
    // No outline for this material: every corner of its triangles goes to one point outside
    // the view, and the triangle is dropped.
    gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
    return;
  }
  float nl = length(n);
  n = nl > 1e-8 ? n / nl : vec3(0.0, 1.0, 0.0);
  vec4 base = u_world_view_projection * p;
  vec4 clip = u_world_view_projection * vec4(p.xyz + n * (w.x * u_outline_unit * a_outline), 1.0);
  // The outline keeps at least its dot width in pixels.
  float want = w.y * a_outline;
  if (want > 0.0 && base.w > 1e-6 && clip.w > 1e-6) {
    vec4 nc = u_world_view_projection * vec4(n, 0.0);
    vec2 dir = (nc.xy * base.w - base.xy * nc.w) * u_viewport;
    float dl = length(dir);
    float have = length((clip.xy / clip.w - base.xy / base.w) * 0.5 * u_viewport);
    if (dl > 1e-8 && have < want) {
      clip = base;
      clip.xy += dir / dl * (want * 2.0) / u_viewport * base.w;
    }
  }
  gl_Position = clip;
#else
  v_normal = u_world_normal * n;
#if TEXTURED
  v_uv = a_uv;
#endif
  gl_Position = u_world_view_projection * p;
#endif
}
)";

// The outline form writes the material's fifth vector. Otherwise specular.w above 0.5 selects toon
// shading, and ambient.w is the specular power (0 turns the highlight off). The lit colour is
// capped at 1 before the texture and the sphere map apply (SPHERE 1 multiplies, other nonzero
// values add). Fragments with alpha below 0.004 are discarded.
const char* const kModelFragment = R"(
flat in uint v_material;
#if !OUTLINE
in vec3 v_normal;
#endif
#if TEXTURED
in vec2 v_uv;
uniform sampler2D u_texture;
#endif
#if SPHERE
uniform sampler2D u_sphere;
uniform mat3 u_view_rotation;
#endif
#if BUFFER_TEXTURES
uniform samplerBuffer u_materials;
vec4 Material(int i) { return texelFetch(u_materials, i); }
#else
layout(std140) uniform Materials {
  vec4 u_material_table[MAX_MATERIALS * 5];
};
vec4 Material(int i) { return u_material_table[i]; }
#endif
uniform vec3 u_view_direction;
uniform int u_lighting;
uniform vec3 u_light_direction;
uniform vec3 u_light_diffuse;
uniform vec3 u_light_ambient;
uniform vec3 u_light_specular;
out vec4 o_color;

void main() {
  int m = int(v_material) * 5;
#if OUTLINE
  o_color = Material(m + 4);
#else
  vec4 diffuse = Material(m);
  vec4 ambient = Material(m + 1);
  vec4 specular = Material(m + 2);
  vec3 emissive = Material(m + 3).rgb;
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 l = -normalize(u_light_direction);
  float ndl = dot(n, l);
  // Toon materials: two soft tones; the others: ambient and diffuse light.
  vec3 toon = diffuse.rgb * mix(0.72, 1.04, smoothstep(-0.15, 0.2, ndl)) + emissive * 0.2;
  vec3 plain = diffuse.rgb * (u_light_ambient + u_light_diffuse * max(ndl, 0.0)) +
               ambient.rgb * 0.15 + emissive;
  // Specular highlight for a viewer far away along the view direction.
  vec3 h = normalize(l - u_view_direction);
  float shine_power = max(ambient.w, 1.0);
  vec3 shine = ambient.w > 0.0 && ndl > 0.0
                   ? specular.rgb * u_light_specular * pow(max(dot(n, h), 0.0), shine_power)
                   : vec3(0.0);
  vec4 colour = diffuse;
  if (u_lighting != 0) colour.rgb = specular.w > 0.5 ? toon : plain;
  else shine = vec3(0.0);
  // The lit colour saturates before the texture modulates it.
  colour.rgb = min(colour.rgb, vec3(1.0));
#if TEXTURED
  colour *= texture(u_texture, v_uv);
#endif
#if SPHERE
  vec3 vn = normalize(u_view_rotation * n);
  vec3 sphere = texture(u_sphere, vn.xy * vec2(0.5, -0.5) + 0.5).rgb;
#if SPHERE == 1
  colour.rgb *= sphere;
#else
  colour.rgb += sphere;
#endif
#endif
  colour.rgb += shine;
  if (colour.a < 0.004) discard;
  o_color = vec4(min(colour.rgb, vec3(1.0)), colour.a);
#endif
}
)";

// Passes every attribute through and projects with one view-projection matrix, since the positions
// are already in world space.
const char* const kPolygonVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_diffuse;
layout(location = 3) in vec4 a_specular;
layout(location = 4) in vec2 a_uv;
uniform mat4 u_view_projection;
out vec3 v_normal;
out vec4 v_diffuse;
out vec4 v_specular;
out vec2 v_uv;
void main() {
  v_normal = a_normal;
  v_diffuse = a_diffuse;
  v_specular = a_specular;
  v_uv = a_uv;
  gl_Position = u_view_projection * vec4(a_position, 1.0);
}
)";

// Lights the vertex colour by the one directional light and adds the vertex specular. It then
// samples inside the image's rectangle, addressing in the shader: u = 1.25 repeats to 0.25 and
// clamps to 1. A zero-length normal counts as fully lit.
const char* const kPolygonFragment = R"(#version 330 core
in vec3 v_normal;
in vec4 v_diffuse;
in vec4 v_specular;
in vec2 v_uv;
uniform int u_lighting;
uniform vec3 u_light_direction;
uniform vec3 u_light_diffuse;
uniform vec3 u_light_ambient;
uniform sampler2D u_texture;
uniform int u_has_texture;
uniform int u_use_texture_alpha;
uniform int u_clamp;
uniform vec4 u_texture_rect;
out vec4 o_color;
void main() {
  vec4 colour = v_diffuse;
  if (u_lighting != 0) {
    float nl = length(v_normal);
    float ndl = nl > 1e-8 ? max(dot(v_normal / nl, -normalize(u_light_direction)), 0.0) : 1.0;
    colour.rgb = min(colour.rgb * (u_light_ambient + u_light_diffuse * ndl) + v_specular.rgb,
                     vec3(1.0));
  }
  if (u_has_texture != 0) {
    vec2 uv = u_clamp != 0 ? clamp(v_uv, 0.0, 1.0) : fract(v_uv);
    vec4 t = texture(u_texture, mix(u_texture_rect.xy, u_texture_rect.zw, uv));
    colour.rgb *= t.rgb;
    if (u_use_texture_alpha != 0) colour.a *= t.a;
  }
  if (colour.a < 0.004) discard;
  o_color = vec4(min(colour.rgb, vec3(1.0)), colour.a);
}
)";

// Everything built under one GL context; Cache replaces all of it when the generation changes.
struct Programs {
  uint32_t generation = 0;
  // Zero when there is no context.
  GLint max_block_size = 0;
  // A deque keeps stored programs at fixed addresses as more are pushed, so pointers from
  // GetModelProgram stay valid until the cache is reset.
  std::deque<ModelProgram> models;  // every form made so far, failed ones with id 0
  // Set after the first attempt, so a polygon program that fails is not rebuilt under this
  // context.
  bool polygon_tried = false;
  PolygonProgram polygon;
};

Programs& Cache() {
  static Programs programs;
  // Generation 0 means no context. The limit then stays 0, and every key falls back to buffer
  // textures.
  const uint32_t generation = GlGeneration();
  if (programs.generation != generation) {
    programs = Programs{};
    programs.generation = generation;
    if (generation != 0) glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &programs.max_block_size);
  }
  return programs;
}

// Doubles from least until n is reached: n 40 with least 32 gives 64, and n 10 gives 32. Rounding
// up keeps the number of distinct forms small.
int PowerOfTwoAtLeast(size_t n, int least) {
  int v = least;
  while (static_cast<size_t>(v) < n) v *= 2;
  return v;
}

ModelProgram MakeModelProgram(const ModelProgramKey& key) {
  ModelProgram m;
  m.key = key;
  auto define = [](const char* name, int value) {
    return std::string("#define ") + name + " " + std::to_string(value) + "\n";
  };
  // MAX_BONES and MAX_MATERIALS are at least 1, so the shader arrays are never sized zero.
  const std::string header =
      "#version 330 core\n" + define("BUFFER_TEXTURES", key.buffer_textures ? 1 : 0) +
      define("MAX_BONES", std::max(key.max_bones, 1)) +
      define("MAX_MATERIALS", std::max(key.max_materials, 1)) +
      define("BONES_PER_VERTEX", key.bones_per_vertex) + define("OUTLINE", key.outline ? 1 : 0) +
      define("TEXTURED", key.textured ? 1 : 0) + define("SPHERE", key.sphere);
  // Every key field goes into the name, for example model3d_0_32_16_2_0_1_0, so each form gets its
  // own shader-cache entry.
  std::string name = "model3d";
  for (int v : {key.buffer_textures ? 1 : 0, key.max_bones, key.max_materials,
                key.bones_per_vertex, key.outline ? 1 : 0, key.textured ? 1 : 0, key.sphere}) {
    name += "_" + std::to_string(v);
  }
  const GLuint id = GetShaderProgram(name, header + kModelVertex, header + kModelFragment);
  // A failed form is still returned, with id 0, so that GetModelProgram stores it and does not
  // rebuild it.
  if (id == 0) return m;
  m.id = id;
  // Uniforms a form leaves out return location -1, and GL ignores setting them.
  auto at = [id](const char* uniform) { return glGetUniformLocation(id, uniform); };
  m.world_view_projection = at("u_world_view_projection");
  m.view_rotation = at("u_view_rotation");
  m.view_direction = at("u_view_direction");
  m.world_normal = at("u_world_normal");
  m.stream = at("u_stream");
  m.palette_base = at("u_palette_base");
  m.outline_base = at("u_outline_base");
  m.materials = at("u_materials");
  m.outline_unit = at("u_outline_unit");
  m.viewport = at("u_viewport");
  m.lighting = at("u_lighting");
  m.light_direction = at("u_light_direction");
  m.light_diffuse = at("u_light_diffuse");
  m.light_ambient = at("u_light_ambient");
  m.light_specular = at("u_light_specular");
  // Texture units: 0 the surface texture, 1 the sphere map, 2 the material table, 3 the
  // per-draw stream (the last two in the buffer-texture form).
  glUseProgram(id);
  glUniform1i(at("u_texture"), 0);
  glUniform1i(at("u_sphere"), 1);
  if (key.buffer_textures) {
    glUniform1i(m.materials, 2);
    glUniform1i(m.stream, 3);
  } else {
    // A form that needs no per-draw data has no Draw block.
    const GLuint draw_block = glGetUniformBlockIndex(id, "Draw");
    if (draw_block != GL_INVALID_INDEX) glUniformBlockBinding(id, draw_block, kDrawBlockBinding);
    const GLuint material_block = glGetUniformBlockIndex(id, "Materials");
    if (material_block != GL_INVALID_INDEX) {
      glUniformBlockBinding(id, material_block, kMaterialBlockBinding);
    }
  }
  glUseProgram(0);
  return m;
}

}  // namespace

ModelProgramKey ModelProgramKeyFor(size_t frames, size_t materials) {
  const Programs& p = Cache();
  ModelProgramKey key;
  // 100 frames give max_bones 128, and 20 materials give max_materials 32.
  key.max_bones = PowerOfTwoAtLeast(frames, 32);
  key.max_materials = PowerOfTwoAtLeast(materials, 16);
  // Under std140 each material takes one vec4 (16 bytes) and each bone three vec4 rows (48 bytes).
  // For example, 16 materials and 128 bones need 256 + 6144 = 6400 bytes.
  const size_t draw_block = static_cast<size_t>(key.max_materials) * 16 + key.max_bones * 48;
  const size_t material_block = static_cast<size_t>(key.max_materials) * kMaterialTexels * 16;
  const size_t limit = static_cast<size_t>(std::max(p.max_block_size, 0));
  // With a 16384-byte limit, 512 bones need 24576 bytes, so the key is replaced by a default one
  // with buffer textures on.
  if (draw_block > limit || material_block > limit) {
    key = ModelProgramKey{};
    key.buffer_textures = true;
  }
  return key;
}

const ModelProgram* GetModelProgram(const ModelProgramKey& key) {
  Programs& p = Cache();
  // A stored failure answers nullptr without a rebuild.
  for (const ModelProgram& m : p.models) {
    if (m.key == key) return m.id != 0 ? &m : nullptr;
  }
  p.models.push_back(MakeModelProgram(key));
  return p.models.back().id != 0 ? &p.models.back() : nullptr;
}

const PolygonProgram* GetPolygonProgram() {
  Programs& p = Cache();
  if (!p.polygon_tried) {
    p.polygon_tried = true;
    // The polygon sources carry their own version line and no defines, so one program serves every
    // polygon draw.
    const GLuint id = GetShaderProgram("polygon3d", kPolygonVertex, kPolygonFragment);
    if (id != 0) {
      PolygonProgram& g = p.polygon;
      g.id = id;
      auto at = [id](const char* name) { return glGetUniformLocation(id, name); };
      g.view_projection = at("u_view_projection");
      g.lighting = at("u_lighting");
      g.light_direction = at("u_light_direction");
      g.light_diffuse = at("u_light_diffuse");
      g.light_ambient = at("u_light_ambient");
      g.has_texture = at("u_has_texture");
      g.use_texture_alpha = at("u_use_texture_alpha");
      g.clamp = at("u_clamp");
      g.texture_rect = at("u_texture_rect");
      glUseProgram(id);
      // Unit 0 is where DrawTexturedTriangles binds the texture and its sampler.
      glUniform1i(at("u_texture"), 0);
      glUseProgram(0);
    }
  }
  // Returns nullptr when the build failed, on this call and every later one under the same
  // context.
  return p.polygon.id != 0 ? &p.polygon : nullptr;
}

}  // namespace platform
