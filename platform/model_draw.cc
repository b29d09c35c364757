#include "platform/model_draw.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/model/camera.h"
#include "platform/model/model_kit.h"
#include "platform/window.h"
#include "platform/model_gpu.h"
#include "platform/pass3d.h"
#include "platform/render_state3d.h"
#include "platform/shaders3d.h"
#include "platform/stream_buffer.h"

namespace platform {
namespace {

constexpr size_t kVec4 = 16;

struct DrawScratch {
  ModelDrawState state;
  std::vector<float> stream;
};

// The per-draw data of every model draw: one buffer, bound as a uniform block range, or read
// as a buffer texture (unit 3) by large models.
struct DrawStream {
  uint32_t generation = 0;
  GLuint texture = 0;
  GLint uniform_alignment = 256;
  StreamBuffer buffer{GL_UNIFORM_BUFFER, 4u << 20};

  void Ensure() {
    const uint32_t g = GlGeneration();
    if (generation == g) return;
    generation = g;
    texture = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &uniform_alignment);
    uniform_alignment = std::max(uniform_alignment, 16);
  }
  GLuint Texture() {
    if (texture == 0) {
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_BUFFER, texture);
      glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer.buffer());
      glBindTexture(GL_TEXTURE_BUFFER, 0);
    }
    return texture;
  }
};

DrawStream& Stream() {
  static DrawStream stream;
  return stream;
}

bool AllIdentity(const std::vector<glm::mat4>& matrices) {
  const glm::mat4 identity(1.0f);
  return std::all_of(matrices.begin(), matrices.end(),
                     [&](const glm::mat4& m) { return m == identity; });
}

void AppendOutlines(DrawScratch& s, size_t padded_count) {
  for (const ModelMaterialState& m : s.state.materials) {
    s.stream.insert(s.stream.end(), {m.outline_width, m.outline_dot_width, 0.0f, 0.0f});
  }
  s.stream.resize(std::max(s.stream.size(), padded_count * 4), 0.0f);
}

// The three rows of each affine skinning matrix.
void AppendBones(DrawScratch& s) {
  for (const glm::mat4& m : s.state.skinning) {
    for (int row = 0; row < 3; ++row) {
      s.stream.insert(s.stream.end(), {m[0][row], m[1][row], m[2][row], m[3][row]});
    }
  }
}

// Writes the draw's outline widths and skinning matrices and binds them for the program.
bool BindDrawData(DrawScratch& s, const GpuModel& gpu, bool skinned, int* palette_base,
                  int* outline_base) {
  DrawStream& ds = Stream();
  ds.Ensure();
  s.stream.clear();
  const ModelProgramKey& key = gpu.program;
  if (!key.buffer_textures) {
    // The Draw block: the outline vectors of max_materials, then the matrices.
    AppendOutlines(s, static_cast<size_t>(key.max_materials));
    if (skinned) AppendBones(s);
    const size_t block = static_cast<size_t>(key.max_materials) * kVec4 + key.max_bones * 3 * kVec4;
    const long offset = ds.buffer.Write(s.stream.data(), s.stream.size() * sizeof(float),
                                        static_cast<size_t>(ds.uniform_alignment), block);
    if (offset < 0) return false;
    glBindBufferRange(GL_UNIFORM_BUFFER, kDrawBlockBinding, ds.buffer.buffer(), offset,
                      static_cast<GLsizeiptr>(block));
    glBindBufferBase(GL_UNIFORM_BUFFER, kMaterialBlockBinding, gpu.material_buffer);
    return true;
  }
  AppendOutlines(s, 0);
  const size_t bones_at = s.stream.size() / 4;
  if (skinned) AppendBones(s);
  const long offset = ds.buffer.Write(s.stream.data(), s.stream.size() * sizeof(float), kVec4);
  if (offset < 0) return false;
  const int base = static_cast<int>(offset / static_cast<long>(kVec4));
  *outline_base = base;
  *palette_base = base + static_cast<int>(bones_at);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_BUFFER, gpu.material_table);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_BUFFER, ds.Texture());
  return true;
}

void SetCulling(bool two_sided, GLenum face) {
  if (two_sided) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(face);
  }
}

// Per-draw values of every program the draw uses.
struct DrawUniforms {
  glm::mat4 world_view_projection;
  glm::mat3 view_rotation;
  glm::vec3 view_direction;
  glm::mat3 world_normal;
  glm::vec2 viewport;
  int palette_base = 0;
  int outline_base = 0;
};

DrawUniforms MakeUniforms(const glm::mat4& world) {
  DrawUniforms u;
  const glm::mat4 view_matrix = GetCameraViewMatrix();
  u.world_view_projection = CameraGlViewProjection() * world;
  u.view_rotation = glm::mat3(view_matrix);
  u.view_direction = glm::transpose(u.view_rotation) * glm::vec3(0.0f, 0.0f, 1.0f);
  u.world_normal = glm::inverseTranspose(glm::mat3(world));
  u.viewport = glm::vec2(static_cast<float>(GetScreenWidth()), static_cast<float>(GetScreenHeight()));
  return u;
}

// The values that stay the same from model to model within a frame (camera, screen, light):
// each program gets them again only when they changed since it last had them.
struct SharedUniforms {
  glm::mat3 view_rotation{0.0f};
  glm::vec3 view_direction{0.0f};
  glm::vec2 viewport{0.0f};
  int lighting = -1;
  glm::vec3 light_direction{0.0f}, light_diffuse{0.0f}, light_ambient{0.0f}, light_specular{0.0f};
  bool operator==(const SharedUniforms&) const = default;
};

// Switches to the program of that form and gives it the draw's values. false when it does not
// compile.
bool UseProgram(const ModelProgramKey& key, const DrawUniforms& u) {
  static std::unordered_map<GLuint, std::pair<uint32_t, SharedUniforms>> given;
  const ModelProgram* program = GetModelProgram(key);
  if (program == nullptr) return false;
  glUseProgram(program->id);
  glUniformMatrix4fv(program->world_view_projection, 1, GL_FALSE,
                     glm::value_ptr(u.world_view_projection));
  glUniformMatrix3fv(program->world_normal, 1, GL_FALSE, glm::value_ptr(u.world_normal));
  if (key.buffer_textures) {
    glUniform1i(program->palette_base, u.palette_base);
    glUniform1i(program->outline_base, u.outline_base);
  }
  const RenderState3D& state = CurrentRenderState3D();
  SharedUniforms shared;
  shared.view_rotation = u.view_rotation;
  shared.view_direction = u.view_direction;
  shared.viewport = u.viewport;
  shared.lighting = state.lighting ? 1 : 0;
  shared.light_direction = state.light_direction;
  shared.light_diffuse = state.light_diffuse;
  shared.light_ambient = state.light_ambient;
  shared.light_specular = state.light_specular;
  auto& known = given[program->id];
  if (known.first == GlGeneration() && known.second == shared) return true;
  known = {GlGeneration(), shared};
  glUniformMatrix3fv(program->view_rotation, 1, GL_FALSE, glm::value_ptr(shared.view_rotation));
  glUniform3fv(program->view_direction, 1, glm::value_ptr(shared.view_direction));
  glUniform1f(program->outline_unit, kOutlineUnit);
  glUniform2fv(program->viewport, 1, glm::value_ptr(shared.viewport));
  glUniform1i(program->lighting, shared.lighting);
  glUniform3fv(program->light_direction, 1, glm::value_ptr(shared.light_direction));
  glUniform3fv(program->light_diffuse, 1, glm::value_ptr(shared.light_diffuse));
  glUniform3fv(program->light_ambient, 1, glm::value_ptr(shared.light_ambient));
  glUniform3fv(program->light_specular, 1, glm::value_ptr(shared.light_specular));
  return true;
}

// Whether any of the model can show: its bind-pose bounds, grown by half (motions move limbs
// beyond them), as a sphere against the six planes of the view volume.
bool MayBeVisible(const ModelData& data, const glm::mat4& world, const glm::mat4& view_projection) {
  if (data.vertices.empty()) return false;
  const glm::vec3 centre = 0.5f * (data.bounds_min + data.bounds_max);
  const float scale = std::max({glm::length(glm::vec3(world[0])), glm::length(glm::vec3(world[1])),
                                glm::length(glm::vec3(world[2]))});
  const float radius = 1.5f * scale * 0.5f * glm::length(data.bounds_max - data.bounds_min) + 1.0f;
  const glm::vec4 c = world * glm::vec4(centre, 1.0f);
  const glm::mat4 m = glm::transpose(view_projection);  // rows of the matrix
  const glm::vec4 planes[6] = {m[3] + m[0], m[3] - m[0], m[3] + m[1],
                               m[3] - m[1], m[3] + m[2], m[3] - m[2]};
  for (const glm::vec4& plane : planes) {
    const float length = glm::length(glm::vec3(plane));
    if (!(length > 0.0f)) continue;
    if (glm::dot(plane, c) / length < -radius) return false;
  }
  return true;
}

}  // namespace

bool IsModelReadyToDraw(int model) {
  return ModelGpuCache::Instance().RequestTextures(GetModelData(model));
}

int DrawModel(int model) {
  static DrawScratch scratch;
  if (!Begin3D()) return -1;
  struct Leave {
    ~Leave() { End3D(); }
  } leave;
  if (!GetModelDrawState(model, scratch.state)) return -1;
  // The scratch keeps its buffers, not the model: a released model's data goes at once.
  struct Drop {
    ModelDrawState& state;
    ~Drop() { state.data.reset(); }
  } drop{scratch.state};
  ModelGpuCache& cache = ModelGpuCache::Instance();
  const GpuModel* gpu = cache.Gpu(scratch.state.data);
  if (gpu == nullptr) return -1;

  DrawUniforms uniforms = MakeUniforms(scratch.state.world);
  if (!MayBeVisible(*scratch.state.data, scratch.state.world, CameraGlViewProjection())) return 0;
  const bool skinned = !AllIdentity(scratch.state.skinning);
  if (!BindDrawData(scratch, *gpu, skinned, &uniforms.palette_base, &uniforms.outline_base)) {
    return -1;
  }
  glBindSampler(0, LinearSampler(false));
  glBindSampler(1, LinearSampler(true));
  glBindVertexArray(gpu->vao);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  ModelProgramKey key = gpu->program;
  key.bones_per_vertex = skinned ? gpu->bones_per_vertex : 0;
  bool have_program = false;
  ModelProgramKey current;
  auto use = [&](const ModelProgramKey& k) {
    if (!have_program || !(current == k)) {
      have_program = UseProgram(k, uniforms);
      current = k;
    }
    return have_program;
  };
  for (const DrawGroup& group : gpu->groups) {
    // (Looking a texture up may bind it to the active unit: both are looked up first.)
    const GLuint texture = cache.TextureOf(scratch.state.data, group.texture);
    const GLuint sphere = group.sphere_mode == SphereMode::kNone
                              ? 0
                              : cache.TextureOf(scratch.state.data, group.sphere_texture);
    ModelProgramKey k = key;
    k.textured = texture != 0;
    k.sphere = sphere == 0 ? 0 : (group.sphere_mode == SphereMode::kMultiply ? 1 : 2);
    if (!use(k)) continue;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, sphere);
    SetCulling(group.two_sided, GL_BACK);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(group.index_count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<size_t>(group.first_index) * 4));
  }
  if (gpu->outline.index_count > 0) {
    ModelProgramKey k = key;
    k.outline = true;
    if (use(k)) {
      SetCulling(false, GL_FRONT);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(gpu->outline.index_count),
                     GL_UNSIGNED_INT,
                     reinterpret_cast<void*>(static_cast<size_t>(gpu->outline.first_index) * 4));
    }
  }
  glBindBufferBase(GL_UNIFORM_BUFFER, kDrawBlockBinding, 0);
  glBindBufferBase(GL_UNIFORM_BUFFER, kMaterialBlockBinding, 0);
  NoteTrianglesSubmitted(gpu->triangle_count);
  return 0;
}

}  // namespace platform
