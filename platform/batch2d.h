#pragma once
// The queue of 2D quads waiting to be drawn into the back buffer. Consecutive quads with the
// same texture, blending and scissor go out in one draw call. Main thread.
#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "platform/draw_state.h"
#include "platform/image_geometry.h"
#include "platform/texture.h"

namespace platform {

class Batch2D {
 public:
  static Batch2D& Instance();

  // A textured quad over (x1, y1)-(x2, y2). texture null: a solid quad in the blend's colour.
  void AddQuad(float x1, float y1, float x2, float y2, const std::shared_ptr<Texture>& texture,
               const SourceSampling& sampling, const ResolvedBlend& blend,
               const PixelRect& scissor);
  // Draws everything queued into the bound back buffer of screen_width x screen_height.
  void Flush(int screen_width, int screen_height, GLuint framebuffer);
  // Drops the GL objects (the context is going away).
  void ReleaseGl();
  bool empty() const { return vertices_.empty(); }

 private:
  struct Vertex {
    float x, y, u, v;
    float clamp[4];
    float color[4];
  };
  struct Run {
    std::shared_ptr<Texture> texture;
    ResolvedBlend blend;
    PixelRect scissor;
    size_t first = 0;
    size_t count = 0;
  };
  bool EnsureGl();

  std::vector<Vertex> vertices_;
  std::vector<Run> runs_;
  std::shared_ptr<Texture> white_;
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
  GLuint program_ = 0;
  GLint screen_size_location_ = -1;
  GLint invert_location_ = -1;
  GLint use_alpha_location_ = -1;
};

}  // namespace platform
