/*
 * Draws one batch of world-space triangles per call with the shared polygon program. The vertices
 * are copied into a stream buffer and described to GL through a vertex array. They are then drawn
 * alpha-blended between Begin3D and End3D. Uniforms are cached per GL generation so that only
 * changed values are sent, and the vertex array is remade when the generation changes. A clamped,
 * transparent draw whose image has a fully transparent border is first cut to the unit UV square,
 * and the border answer is cached for the most recent images.
 */
#include "platform/polygon3d.h"

#include <algorithm>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/pass3d.h"
#include "platform/renderer.h"
#include "platform/render_state3d.h"
#include "platform/shaders3d.h"
#include "platform/stream_buffer.h"
#include "platform/image_store.h"
#include "platform/uv_clip.h"

namespace platform {
namespace {

struct PolygonGl {
  uint32_t generation = 0;
  GLuint vao = 0;
  // Each call's vertices go into this buffer, and the draw starts at the byte offset that Write
  // returns.
  StreamBuffer vertices{GL_ARRAY_BUFFER, 1u << 20};
};

PolygonGl& Gl() {
  static PolygonGl gl;
  return gl;
}

// Binds the vertex layout of Vertex3D to the stream buffer (once per context).
void EnsureLayout(PolygonGl& gl) {
  const uint32_t generation = GlGeneration();
  // The vao is reused only if it was made under the current context. Otherwise a new one is
  // generated and its layout is recorded again.
  if (gl.vao != 0 && gl.generation == generation) {
    glBindVertexArray(gl.vao);
    return;
  }
  gl.generation = generation;
  glGenVertexArrays(1, &gl.vao);
  glBindVertexArray(gl.vao);
  // The attribute pointers below capture whichever array buffer is bound, so the stream buffer
  // must be bound before them.
  glBindBuffer(GL_ARRAY_BUFFER, gl.vertices.buffer());
  const auto stride = static_cast<GLsizei>(sizeof(Vertex3D));
  // Locations 0 to 4 match the polygon vertex shader's layout qualifiers: position, normal,
  // diffuse, specular, uv.
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex3D, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex3D, normal)));
  glEnableVertexAttribArray(2);
  // The colours are four unsigned bytes normalised to 0 ... 1, so the shader sees 255 as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex3D, diffuse)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex3D, specular)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex3D, u)));
}

// Whether every texel on the border of the image is fully transparent. The answer is kept for
// the last images asked about (their pixels do not change once loaded).
bool HasTransparentBorder(int image) {
  // A weak reference means a cached answer never keeps a texture alive.
  struct Known {
    std::weak_ptr<Texture> texture;
    PixelRect rect;
    bool transparent;
  };
  static std::vector<Known> known;
  ImageEntry entry;
  if (!ImageStore::Instance().Find(image, &entry) || !entry.texture) return false;
  for (const Known& k : known) {
    // A hit needs the same texture owner (neither orders before the other), the same rectangle and
    // a texture that still exists.
    if (k.rect == entry.rect && !k.texture.owner_before(entry.texture) &&
        !entry.texture.owner_before(k.texture) && !k.texture.expired()) {
      return k.transparent;
    }
  }
  const PixelRect& r = entry.rect;
  // An empty rectangle counts as not transparent. Each loop stops at the first texel whose low
  // byte is nonzero.
  bool transparent = r.width > 0 && r.height > 0;
  for (int x = r.x; x < r.x + r.width && transparent; ++x) {
    transparent = (entry.texture->PixelAt(x, r.y) & 0xff) == 0 &&
                  (entry.texture->PixelAt(x, r.y + r.height - 1) & 0xff) == 0;
  }
  for (int y = r.y; y < r.y + r.height && transparent; ++y) {
    transparent = (entry.texture->PixelAt(r.x, y) & 0xff) == 0 &&
                  (entry.texture->PixelAt(r.x + r.width - 1, y) & 0xff) == 0;
  }
  // At most 8 answers are kept, and the oldest goes first: the ninth image asked about evicts the
  // first.
  if (known.size() >= 8) known.erase(known.begin());
  known.push_back(Known{entry.texture, entry.rect, transparent});
  return transparent;
}

}  // namespace

Color ColorValue(int red, int green, int blue, int alpha) {
  // Out-of-range values saturate: ColorValue(300, -5, 128, 255) gives 255, 0, 128, 255.
  auto byte = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  return Color{byte(red), byte(green), byte(blue), byte(alpha)};
}

int DrawTexturedTriangles(const Vertex3D* vertices, int polygon_count, int image, bool transparent) {
  if (vertices == nullptr || polygon_count <= 0) return -1;
  if (!Begin3D()) return -1;
  float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  GLuint texture = 0;
  if (image != -1) {
    // The image may occupy only part of its texture; rect receives that part's u0, v0, u1, v1, and
    // the shader maps unit UVs into it.
    texture = GetImageTexture(image, &rect[0], &rect[1], &rect[2], &rect[3]);
    if (texture == 0) {
      End3D();
      return -1;
    }
  }
  const PolygonProgram* program = GetPolygonProgram();
  if (program == nullptr) {
    End3D();
    return -1;
  }
  const RenderState3D& state = CurrentRenderState3D();
  // A clamped texture with a transparent border shows nothing outside its unit square: only
  // the triangles' parts inside it are drawn.
  static std::vector<Vertex3D> clipped;
  if (texture != 0 && transparent && state.texture_clamp && HasTransparentBorder(image)) {
    clipped.clear();
    ClipTrianglesToUnitUv(vertices, polygon_count, clipped);
    // When nothing remains inside the square, the call has succeeded in drawing nothing, so it
    // returns 0 rather than -1.
    if (clipped.empty()) {
      End3D();
      return 0;
    }
    vertices = clipped.data();
    polygon_count = static_cast<int>(clipped.size() / 3);
  }
  PolygonGl& gl = Gl();
  EnsureLayout(gl);
  const size_t count = static_cast<size_t>(polygon_count) * 3;
  // The returned byte offset is divided by sizeof(Vertex3D) at the draw to give the first vertex.
  // A negative value means the data was not written.
  const long offset = gl.vertices.Write(vertices, count * sizeof(Vertex3D), sizeof(Vertex3D));
  if (offset < 0) {
    End3D();
    return -1;
  }
  const glm::mat4 view_projection = CameraGlViewProjection();

  glUseProgram(program->id);
  // The program keeps its values: only those that changed since the last call are given.
  struct Given {
    uint32_t generation = 0;
    glm::mat4 view_projection{0.0f};
    int lighting = -1, has_texture = -1, use_texture_alpha = -1, clamp = -1;
    glm::vec3 light_direction{0.0f}, light_diffuse{0.0f}, light_ambient{0.0f};
    glm::vec4 rect{-1.0f};
  };
  static Given given;
  // A new context brings a new program, so every cached value is reset to a sentinel (-1 flags,
  // zero matrix, rect of -1) and the uniforms are sent again.
  if (given.generation != GlGeneration()) given = Given{GlGeneration()};
  if (given.view_projection != view_projection) {
    given.view_projection = view_projection;
    glUniformMatrix4fv(program->view_projection, 1, GL_FALSE, glm::value_ptr(view_projection));
  }
  auto set_int = [](int& known, int value, GLint location) {
    if (known == value) return;
    known = value;
    glUniform1i(location, value);
  };
  auto set_vec3 = [](glm::vec3& known, const glm::vec3& value, GLint location) {
    if (known == value) return;
    known = value;
    glUniform3fv(location, 1, glm::value_ptr(value));
  };
  set_int(given.lighting, state.lighting ? 1 : 0, program->lighting);
  // The direction is normalised before comparing, so a scaled copy of the same direction sends
  // nothing new.
  set_vec3(given.light_direction, glm::normalize(state.light_direction), program->light_direction);
  set_vec3(given.light_diffuse, state.light_diffuse, program->light_diffuse);
  set_vec3(given.light_ambient, state.light_ambient, program->light_ambient);
  set_int(given.has_texture, texture != 0 ? 1 : 0, program->has_texture);
  set_int(given.use_texture_alpha, transparent ? 1 : 0, program->use_texture_alpha);
  set_int(given.clamp, state.texture_clamp ? 1 : 0, program->clamp);
  const glm::vec4 texture_rect(rect[0], rect[1], rect[2], rect[3]);
  if (given.rect != texture_rect) {
    given.rect = texture_rect;
    glUniform4fv(program->texture_rect, 1, rect);
  }
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The clamped sampler is used even when the state says repeat, because the shader repeats with
  // fract itself.
  glBindSampler(0, LinearSampler(true));

  glDisable(GL_CULL_FACE);
  if (state.polygon_depth_test) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(state.polygon_depth_write ? GL_TRUE : GL_FALSE);
  glEnable(GL_BLEND);
  // Colour blends by source alpha. The stored alpha becomes a + dst × (1 − a).
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDrawArrays(GL_TRIANGLES, static_cast<GLint>(offset / static_cast<long>(sizeof(Vertex3D))),
               static_cast<GLsizei>(count));
  End3D();
  return 0;
}

}  // namespace platform
