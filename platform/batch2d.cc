/*
 * Queues 2D quads as vertex data grouped into runs and draws them with one shader in Flush.
 * AddQuad appends six vertices per quad. It starts a new run whenever the texture, blend or
 * scissor differs from the last run's, so drawing order is kept while consecutive alike quads
 * share one draw call. Flush creates the program and vertex array on first use, uploads all
 * vertices at once and issues one draw per run, then empties the queue. ReleaseGl forgets the GL
 * objects so the next Flush makes them again.
 */
#include "platform/batch2d.h"

#include <cstddef>

#include "platform/shader_cache.h"

namespace platform {
namespace {

// Maps pixel coordinates (origin top-left, y down) to clip space: on a 640-wide screen x 0 gives
// -1 and x 640 gives 1, and y 0 gives +1 at the top.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_clamp;
layout(location = 3) in vec4 a_color;
uniform vec2 u_screen_size;
out vec2 v_uv;
out vec4 v_clamp;
out vec4 v_color;
void main() {
  vec2 ndc = vec2(a_position.x / u_screen_size.x * 2.0 - 1.0,
                  1.0 - a_position.y / u_screen_size.y * 2.0);
  gl_Position = vec4(ndc, 0.0, 1.0);
  v_uv = a_uv;
  v_clamp = a_clamp;
  v_color = a_color;
}
)";

// Texture coordinates are clamped into each quad's clamp rectangle, so sampling never leaves the
// image's sub-rectangle. The texel is tinted by the vertex colour and then inverted when asked.
// Its alpha counts only when the run asks for it, times the colour's alpha.
const char* kFragmentShader = R"(#version 330 core
in vec2 v_uv;
in vec4 v_clamp;
in vec4 v_color;
uniform sampler2D u_texture;
uniform int u_invert;
uniform int u_use_alpha;
out vec4 frag_color;
void main() {
  vec4 texel = texture(u_texture, clamp(v_uv, v_clamp.xy, v_clamp.zw));
  vec3 rgb = texel.rgb * v_color.rgb;
  if (u_invert != 0) rgb = vec3(1.0) - rgb;
  float alpha = (u_use_alpha != 0 ? texel.a : 1.0) * v_color.a;
  frag_color = vec4(rgb, alpha);
}
)";

}  // namespace

Batch2D& Batch2D::Instance() {
  static Batch2D batch;
  return batch;
}

void Batch2D::AddQuad(float x1, float y1, float x2, float y2,
                      const std::shared_ptr<Texture>& texture, const SourceSampling& sampling,
                      const ResolvedBlend& blend, const PixelRect& scissor) {
  // A 1x1 white texture stands in for untextured quads, so solid fills use the same shader and can
  // share runs with each other.
  if (!white_) white_ = std::make_shared<Texture>(1, 1, std::vector<uint8_t>{255, 255, 255, 255});
  const std::shared_ptr<Texture>& tex = texture ? texture : white_;
  SourceSampling s = sampling;
  // Clamping both coordinates to 0.5 pins every sample to the centre of the white texel.
  if (!texture) s = SourceSampling{0, 0, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f};
  // Textures are compared by pointer, so quads drawn in a row from the same texture object merge,
  // while any blend or scissor change starts a new draw call.
  if (runs_.empty() || runs_.back().texture != tex || !(runs_.back().blend == blend) ||
      !(runs_.back().scissor == scissor)) {
    runs_.push_back(Run{tex, blend, scissor, vertices_.size(), 0});
  }
  auto vertex = [&](float x, float y, float u, float v) {
    Vertex vx{x, y, u, v, {s.clamp_u0, s.clamp_v0, s.clamp_u1, s.clamp_v1},
              {blend.color[0], blend.color[1], blend.color[2], blend.color[3]}};
    vertices_.push_back(vx);
  };
  // Two triangles, (x1,y1)-(x2,y1)-(x1,y2) and (x2,y1)-(x2,y2)-(x1,y2), with the texture corners
  // following the screen corners.
  vertex(x1, y1, s.u0, s.v0);
  vertex(x2, y1, s.u1, s.v0);
  vertex(x1, y2, s.u0, s.v1);
  vertex(x2, y1, s.u1, s.v0);
  vertex(x2, y2, s.u1, s.v1);
  vertex(x1, y2, s.u0, s.v1);
  runs_.back().count += 6;
}

bool Batch2D::EnsureGl() {
  if (program_ == 0) {
    // The program comes from the shared cache under a fixed key. A zero result makes EnsureGl
    // fail, and Flush then drops its queue.
    program_ = ShaderCache::Instance().Get("platform.batch2d", kVertexShader, kFragmentShader);
    if (program_ == 0) return false;
    screen_size_location_ = glGetUniformLocation(program_, "u_screen_size");
    invert_location_ = glGetUniformLocation(program_, "u_invert");
    use_alpha_location_ = glGetUniformLocation(program_, "u_use_alpha");
  }
  // Attribute locations 0 to 3 match the shader's layout qualifiers. The pointers record the bound
  // vertex buffer into the vertex array, so Flush only binds the array and refills the buffer.
  if (vao_ == 0) {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    const GLsizei stride = sizeof(Vertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, u)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, clamp)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, color)));
  }
  return true;
}

void Batch2D::Flush(int screen_width, int screen_height, GLuint framebuffer) {
  if (vertices_.empty()) {
    runs_.clear();
    return;
  }
  // Without a program nothing can be drawn, so the queue is dropped rather than carried into the
  // next frame.
  if (!EnsureGl()) {
    vertices_.clear();
    runs_.clear();
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glViewport(0, 0, screen_width, screen_height);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glDepthMask(GL_FALSE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_SCISSOR_TEST);
  glUseProgram(program_);
  glUniform2f(screen_size_location_, static_cast<float>(screen_width),
              static_cast<float>(screen_height));
  glUniform1i(glGetUniformLocation(program_, "u_texture"), 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The whole queue is uploaded in one call, and each run then draws its own slice by first vertex
  // and count.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)),
               vertices_.data(), GL_STREAM_DRAW);
  glBlendEquation(GL_FUNC_ADD);
  for (const Run& run : runs_) {
    run.texture->Bind();
    if (run.blend.enabled) {
      glEnable(GL_BLEND);
      glBlendFuncSeparate(run.blend.src_rgb, run.blend.dst_rgb, run.blend.src_alpha,
                          run.blend.dst_alpha);
    } else {
      glDisable(GL_BLEND);
    }
    glUniform1i(invert_location_, run.blend.invert ? 1 : 0);
    glUniform1i(use_alpha_location_, run.blend.use_texture_alpha ? 1 : 0);
    // GL's scissor counts rows from the bottom.
    glScissor(run.scissor.x, screen_height - run.scissor.y - run.scissor.height,
              run.scissor.width, run.scissor.height);
    // Runs are drawn in queue order, so later quads cover earlier ones.
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(run.first), static_cast<GLsizei>(run.count));
  }
  // Scissor and blending are switched off and depth writes turned back on for later drawing; depth
  // test and culling stay off.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glBindVertexArray(0);
  vertices_.clear();
  runs_.clear();
}

void Batch2D::ReleaseGl() {
  if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
  if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
  vao_ = vbo_ = 0;
  // The program handle is cleared so that the next EnsureGl asks the cache again. Queued quads are
  // dropped with the GL objects.
  program_ = 0;
  vertices_.clear();
  runs_.clear();
}

}  // namespace platform
