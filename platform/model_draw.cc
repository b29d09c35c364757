#include "platform/model_draw.h"

#include <vector>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/camera3d.h"
#include "platform/model/model_kit.h"
#include "platform/model_gpu.h"
#include "platform/pass3d.h"
#include "platform/render_state3d.h"
#include "platform/shaders3d.h"
#include "platform/stream_buffer.h"

namespace platform {
namespace {

constexpr size_t kTexel = 16;

struct DrawScratch {
  kit::ModelDrawState state;
  std::vector<float> stream;
};

struct StreamTexture {
  uint32_t generation = 0;
  GLuint texture = 0;
  StreamBuffer buffer{GL_TEXTURE_BUFFER, 4u << 20};
};

// The per-draw stream as a buffer texture, bound to unit 3.
StreamTexture& Stream() {
  static StreamTexture stream;
  return stream;
}

bool IsIdentity(const glm::mat4& m) { return m == glm::mat4(1.0f); }

// Skinning matrices then outline widths; the texel offsets of both.
long WriteStream(DrawScratch& s, int* palette_base, int* outline_base) {
  s.stream.clear();
  bool all_identity = true;
  for (const glm::mat4& m : s.state.skinning) all_identity = all_identity && IsIdentity(m);
  *palette_base = -1;
  if (!all_identity) {
    *palette_base = 0;
    for (const glm::mat4& m : s.state.skinning) {
      const float* p = glm::value_ptr(m);
      s.stream.insert(s.stream.end(), p, p + 16);
    }
  }
  *outline_base = static_cast<int>(s.stream.size() / 4);
  for (const kit::ModelMaterialState& m : s.state.materials) {
    s.stream.insert(s.stream.end(), {m.outline_width, m.outline_dot_width, 0.0f, 0.0f});
  }
  if (s.stream.empty()) s.stream.assign(4, 0.0f);
  StreamTexture& st = Stream();
  const long offset = st.buffer.Write(s.stream.data(), s.stream.size() * sizeof(float), kTexel);
  if (offset < 0) return -1;
  const uint32_t generation = GlGeneration();
  if (st.texture == 0 || st.generation != generation) {
    st.generation = generation;
    glGenTextures(1, &st.texture);
    glBindTexture(GL_TEXTURE_BUFFER, st.texture);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, st.buffer.buffer());
  }
  const int base = static_cast<int>(offset / static_cast<long>(kTexel));
  if (*palette_base >= 0) *palette_base += base;
  *outline_base += base;
  return offset;
}

void SetCulling(bool two_sided, GLenum face) {
  if (two_sided) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(face);
  }
}

}  // namespace

int DrawModel(int model) {
  static DrawScratch scratch;
  if (!Begin3D()) return -1;
  struct Leave {
    ~Leave() { End3D(); }
  } leave;
  if (!kit::GetModelDrawState(model, scratch.state)) return -1;
  ModelGpuCache& cache = ModelGpuCache::Instance();
  const GpuModel* gpu = cache.Gpu(scratch.state.data);
  const ModelProgram* program = GetModelProgram();
  if (gpu == nullptr || program == nullptr) return -1;
  int palette_base = -1, outline_base = 0;
  if (WriteStream(scratch, &palette_base, &outline_base) < 0) return -1;

  const RenderState3D& state = CurrentRenderState3D();
  const ViewVolume view = GetCameraView();
  const glm::mat4 view_matrix = ViewMatrix(view);
  const glm::mat4 view_projection = GlProjection(view) * view_matrix;
  const glm::mat3 world_normal = glm::inverseTranspose(glm::mat3(scratch.state.world));
  const glm::mat3 view_rotation(view_matrix);

  glUseProgram(program->id);
  glUniformMatrix4fv(program->view_projection, 1, GL_FALSE, glm::value_ptr(view_projection));
  glUniformMatrix3fv(program->view_rotation, 1, GL_FALSE, glm::value_ptr(view_rotation));
  glUniformMatrix4fv(program->world, 1, GL_FALSE, glm::value_ptr(scratch.state.world));
  glUniformMatrix3fv(program->world_normal, 1, GL_FALSE, glm::value_ptr(world_normal));
  glUniform3fv(program->eye, 1, glm::value_ptr(view.eye));
  glUniform1i(program->palette_base, palette_base);
  glUniform1i(program->outline_base, outline_base);
  glUniform1f(program->outline_unit, kOutlineUnit);
  glUniform2f(program->viewport, static_cast<float>(view.screen_width),
              static_cast<float>(view.screen_height));
  glUniform1i(program->lighting, state.lighting ? 1 : 0);
  glUniform3fv(program->light_direction, 1, glm::value_ptr(state.light_direction));
  glUniform3fv(program->light_diffuse, 1, glm::value_ptr(state.light_diffuse));
  glUniform3fv(program->light_ambient, 1, glm::value_ptr(state.light_ambient));
  glUniform3fv(program->light_specular, 1, glm::value_ptr(state.light_specular));

  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_BUFFER, gpu->material_table);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_BUFFER, Stream().texture);
  glBindSampler(0, LinearSampler(false));
  glBindSampler(1, LinearSampler(true));
  glBindVertexArray(gpu->vao);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  glUniform1i(program->outline_pass, 0);
  for (const DrawGroup& group : gpu->groups) {
    // (Looking a texture up may bind it to the active unit: both are looked up first.)
    const GLuint texture = cache.TextureOf(scratch.state.data, group.texture);
    const GLuint sphere = group.sphere_mode == kit::SphereMode::kNone
                              ? 0
                              : cache.TextureOf(scratch.state.data, group.sphere_texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(program->has_texture, texture != 0 ? 1 : 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, sphere);
    glUniform1i(program->sphere_mode,
                sphere == 0 ? 0 : (group.sphere_mode == kit::SphereMode::kMultiply ? 1 : 2));
    SetCulling(group.two_sided, GL_BACK);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(group.index_count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<size_t>(group.first_index) * 4));
  }
  if (gpu->outline.index_count > 0) {
    glUniform1i(program->outline_pass, 1);
    glUniform1i(program->has_texture, 0);
    glUniform1i(program->sphere_mode, 0);
    SetCulling(false, GL_FRONT);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(gpu->outline.index_count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(static_cast<size_t>(gpu->outline.first_index) * 4));
  }
  return 0;
}

}  // namespace platform
