#include "platform/shaders3d.h"

#include "platform/pass3d.h"
#include "platform/renderer.h"

namespace platform {
namespace {

// Skinned, lit model surfaces and their outlines. The per-draw stream holds the skinning
// matrices (four texels each, columns) followed by one texel per material: (outline width,
// outline dot width, 0, 0). The material table holds five texels per material: diffuse;
// ambient and specular power; specular and the toon flag; emissive; outline colour.
const char* const kModelVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in uvec4 a_bones;
layout(location = 4) in vec4 a_weights;
layout(location = 5) in float a_outline;
layout(location = 6) in uint a_material;
uniform mat4 u_view_projection;
uniform mat4 u_world;
uniform mat3 u_world_normal;
uniform samplerBuffer u_stream;
uniform int u_palette_base;
uniform int u_outline_base;
uniform int u_outline_pass;
uniform float u_outline_unit;
uniform vec2 u_viewport;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
flat out uint v_material;

mat4 Bone(uint b) {
  int t = u_palette_base + int(b) * 4;
  return mat4(texelFetch(u_stream, t), texelFetch(u_stream, t + 1),
              texelFetch(u_stream, t + 2), texelFetch(u_stream, t + 3));
}

void main() {
  vec4 p = vec4(a_position, 1.0);
  vec3 n = a_normal;
  if (u_palette_base >= 0) {
    mat4 s = Bone(a_bones.x) * a_weights.x;
    if (a_weights.y > 0.0) s += Bone(a_bones.y) * a_weights.y;
    if (a_weights.z > 0.0) s += Bone(a_bones.z) * a_weights.z;
    if (a_weights.w > 0.0) s += Bone(a_bones.w) * a_weights.w;
    p = s * p;
    n = mat3(s) * n;
  }
  float nl = length(n);
  n = nl > 1e-8 ? n / nl : vec3(0.0, 1.0, 0.0);
  vec4 world = u_world * p;
  vec3 world_normal = u_world_normal * n;
  vec4 clip = u_view_projection * world;
  if (u_outline_pass != 0) {
    vec4 w = texelFetch(u_stream, u_outline_base + int(a_material));
    vec4 base = clip;
    clip = u_view_projection * (u_world * vec4(p.xyz + n * (w.x * u_outline_unit * a_outline), 1.0));
    // The outline keeps at least its dot width in pixels.
    float want = w.y * a_outline;
    if (want > 0.0 && base.w > 1e-6 && clip.w > 1e-6) {
      vec4 nc = u_view_projection * vec4(world_normal, 0.0);
      vec2 dir = (nc.xy * base.w - base.xy * nc.w) * u_viewport;
      float dl = length(dir);
      float have = length((clip.xy / clip.w - base.xy / base.w) * 0.5 * u_viewport);
      if (dl > 1e-8 && have < want) {
        clip = base;
        clip.xy += dir / dl * (want * 2.0) / u_viewport * base.w;
      }
    }
  }
  v_world = world.xyz;
  v_normal = world_normal;
  v_uv = a_uv;
  v_material = a_material;
  gl_Position = clip;
}
)";

const char* const kModelFragment = R"(#version 330 core
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
flat in uint v_material;
uniform samplerBuffer u_materials;
uniform samplerBuffer u_stream;
uniform int u_outline_base;
uniform int u_outline_pass;
uniform sampler2D u_texture;
uniform int u_has_texture;
uniform sampler2D u_sphere;
uniform int u_sphere_mode;
uniform mat3 u_view_rotation;
uniform vec3 u_eye;
uniform int u_lighting;
uniform vec3 u_light_direction;
uniform vec3 u_light_diffuse;
uniform vec3 u_light_ambient;
uniform vec3 u_light_specular;
out vec4 o_color;

void main() {
  int m = int(v_material) * 5;
  if (u_outline_pass != 0) {
    vec4 w = texelFetch(u_stream, u_outline_base + int(v_material));
    if (w.x <= 0.0 && w.y <= 0.0) discard;
    o_color = texelFetch(u_materials, m + 4);
    return;
  }
  vec4 diffuse = texelFetch(u_materials, m);
  vec4 ambient = texelFetch(u_materials, m + 1);
  vec4 specular = texelFetch(u_materials, m + 2);
  vec3 emissive = texelFetch(u_materials, m + 3).rgb;
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec4 colour = diffuse;
  vec3 shine = vec3(0.0);
  if (u_lighting != 0) {
    vec3 l = -normalize(u_light_direction);
    float ndl = dot(n, l);
    if (specular.w > 0.5) {
      // Two soft tones, as toon-shaded characters expect.
      colour.rgb = diffuse.rgb * mix(0.72, 1.04, smoothstep(-0.15, 0.2, ndl)) + emissive * 0.2;
    } else {
      colour.rgb = diffuse.rgb * (u_light_ambient + u_light_diffuse * max(ndl, 0.0)) +
                   ambient.rgb * 0.15 + emissive;
    }
    if (ambient.w > 0.0 && ndl > 0.0) {
      vec3 h = normalize(l + normalize(u_eye - v_world));
      shine = specular.rgb * u_light_specular * pow(max(dot(n, h), 0.0), ambient.w);
    }
  }
  // The lit colour saturates before the texture modulates it.
  colour.rgb = min(colour.rgb, vec3(1.0));
  if (u_has_texture != 0) {
    vec4 t = texture(u_texture, v_uv);
    colour *= t;
  }
  if (u_sphere_mode != 0) {
    vec3 vn = normalize(u_view_rotation * n);
    vec3 s = texture(u_sphere, vn.xy * vec2(0.5, -0.5) + 0.5).rgb;
    colour.rgb = u_sphere_mode == 1 ? colour.rgb * s : colour.rgb + s;
  }
  colour.rgb += shine;
  if (colour.a < 0.004) discard;
  o_color = vec4(min(colour.rgb, vec3(1.0)), colour.a);
}
)";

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

struct Programs {
  uint32_t generation = 0;
  bool model_tried = false;
  bool polygon_tried = false;
  ModelProgram model;
  PolygonProgram polygon;
};

Programs& Cache() {
  static Programs programs;
  const uint32_t generation = GlGeneration();
  if (programs.generation != generation) {
    programs = Programs{};
    programs.generation = generation;
  }
  return programs;
}

}  // namespace

const ModelProgram* GetModelProgram() {
  Programs& p = Cache();
  if (!p.model_tried) {
    p.model_tried = true;
    const GLuint id = GetShaderProgram("model3d", kModelVertex, kModelFragment);
    if (id != 0) {
      ModelProgram& m = p.model;
      m.id = id;
      auto at = [id](const char* name) { return glGetUniformLocation(id, name); };
      m.view_projection = at("u_view_projection");
      m.view_rotation = at("u_view_rotation");
      m.world = at("u_world");
      m.world_normal = at("u_world_normal");
      m.eye = at("u_eye");
      m.stream = at("u_stream");
      m.palette_base = at("u_palette_base");
      m.outline_base = at("u_outline_base");
      m.materials = at("u_materials");
      m.outline_pass = at("u_outline_pass");
      m.outline_unit = at("u_outline_unit");
      m.viewport = at("u_viewport");
      m.texture = at("u_texture");
      m.has_texture = at("u_has_texture");
      m.sphere = at("u_sphere");
      m.sphere_mode = at("u_sphere_mode");
      m.lighting = at("u_lighting");
      m.light_direction = at("u_light_direction");
      m.light_diffuse = at("u_light_diffuse");
      m.light_ambient = at("u_light_ambient");
      m.light_specular = at("u_light_specular");
      // Texture units: 0 the surface texture, 1 the sphere map, 2 the material table, 3 the
      // per-draw stream.
      glUseProgram(id);
      glUniform1i(m.texture, 0);
      glUniform1i(m.sphere, 1);
      glUniform1i(m.materials, 2);
      glUniform1i(m.stream, 3);
      glUseProgram(0);
    }
  }
  return p.model.id != 0 ? &p.model : nullptr;
}

const PolygonProgram* GetPolygonProgram() {
  Programs& p = Cache();
  if (!p.polygon_tried) {
    p.polygon_tried = true;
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
      glUniform1i(at("u_texture"), 0);
      glUseProgram(0);
    }
  }
  return p.polygon.id != 0 ? &p.polygon : nullptr;
}

}  // namespace platform
