#pragma once
// The off-screen back buffer of the screen: colour and depth-stencil of the graph-mode size,
// multisampled when anti-aliasing is on, with a single-sampled copy for reading and presenting.
#include <epoxy/gl.h>

namespace platform {

class BackBuffer {
 public:
  // Makes the buffers; false when the driver refuses them.
  bool Create(int width, int height, int samples);
  void Destroy();

  // The framebuffer that drawing goes to.
  GLuint draw_framebuffer() const { return draw_fbo_; }
  // The single-sampled framebuffer holding the drawn picture (resolved first when multisampled).
  GLuint ResolvedFramebuffer();
  int width() const { return width_; }
  int height() const { return height_; }
  int samples() const { return samples_; }

 private:
  int width_ = 0;
  int height_ = 0;
  int samples_ = 0;
  GLuint draw_fbo_ = 0;
  GLuint color_rb_ = 0;
  GLuint depth_rb_ = 0;
  GLuint resolve_fbo_ = 0;
  GLuint resolve_rb_ = 0;
};

}  // namespace platform
