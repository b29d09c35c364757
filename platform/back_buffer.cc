/*
 * Builds the off-screen framebuffer that drawing goes to and provides a single-sampled framebuffer
 * for reading the picture back. Create puts a colour and a depth-stencil renderbuffer on one
 * framebuffer. These are multisampled when more than one sample is asked for and the driver allows
 * it, and in that case Create also makes a plain colour framebuffer as the resolve target.
 * ResolvedFramebuffer blits the multisampled picture into that target each time it is called.
 * Without multisampling it returns the draw framebuffer itself. Destroy deletes only the non-zero
 * handles and then zeroes all five, so calling it again deletes nothing.
 */
#include "platform/back_buffer.h"

#include <algorithm>

#include "common/logger.h"

namespace platform {

// Any earlier buffers are released first, so Create can be called again when the size or sample
// count changes.
bool BackBuffer::Create(int width, int height, int samples) {
  Destroy();
  width_ = width;
  height_ = height;
  GLint max_samples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
  // Requests of 0 or 1 samples mean single-sampled (0), and higher counts are capped by the
  // driver's limit: asking for 8 with a limit of 4 gives 4.
  samples_ = samples > 1 ? std::min(samples, static_cast<int>(max_samples)) : 0;
  // A driver limit of 1 turns any request into 1 above, which is mapped to 0 so that no resolve
  // framebuffer is made.
  if (samples_ == 1) samples_ = 0;

  glGenFramebuffers(1, &draw_fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, draw_fbo_);
  glGenRenderbuffers(1, &color_rb_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_rb_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb_);
  glGenRenderbuffers(1, &depth_rb_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH24_STENCIL8, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            depth_rb_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Logger::Error("The back buffer (%dx%d, %d samples) cannot be made", width, height, samples_);
    Destroy();
    return false;
  }
  if (samples_ > 0) {
    glGenFramebuffers(1, &resolve_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolve_fbo_);
    glGenRenderbuffers(1, &resolve_rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, resolve_rb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolve_rb_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      Logger::Error("The resolve buffer of the back buffer cannot be made");
      Destroy();
      return false;
    }
  }
  // On success the draw framebuffer is left bound, ready for drawing.
  glBindFramebuffer(GL_FRAMEBUFFER, draw_fbo_);
  return true;
}

void BackBuffer::Destroy() {
  if (draw_fbo_) glDeleteFramebuffers(1, &draw_fbo_);
  if (resolve_fbo_) glDeleteFramebuffers(1, &resolve_fbo_);
  GLuint rbs[] = {color_rb_, depth_rb_, resolve_rb_};
  for (GLuint rb : rbs) {
    if (rb) glDeleteRenderbuffers(1, &rb);
  }
  draw_fbo_ = resolve_fbo_ = color_rb_ = depth_rb_ = resolve_rb_ = 0;
}

GLuint BackBuffer::ResolvedFramebuffer() {
  if (samples_ == 0) return draw_fbo_;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, draw_fbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_fbo_);
  // The scissor test clips blits, so it is switched off to copy the whole picture, and it stays
  // off afterwards.
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Binding GL_FRAMEBUFFER sets both the read and draw targets back to the draw framebuffer.
  glBindFramebuffer(GL_FRAMEBUFFER, draw_fbo_);
  return resolve_fbo_;
}

}  // namespace platform
