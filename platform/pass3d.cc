#include "platform/pass3d.h"

#include "platform/model/camera.h"
#include "platform/renderer.h"
#include "platform/window.h"
#include "platform/window_state.h"

namespace platform {
namespace {

constexpr size_t kTrianglesPerFlush = 40000;

struct Samplers {
  uint32_t generation = 0;
  GLuint repeat = 0;
  GLuint clamp = 0;
};

GLuint MakeSampler(GLenum wrap) {
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap);
  return sampler;
}

}  // namespace

bool Begin3D() {
  if (!IsInitialized() || !IsMainThread()) return false;
  Flush2D();
  BindBackBuffer();
  SetCameraScreenSize(GetScreenWidth(), GetScreenHeight());
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glFrontFace(GL_CW);  // model files turn their front faces clockwise on screen
  glDepthFunc(GL_LEQUAL);
  return true;
}

void End3D() {
  glFrontFace(GL_CCW);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  for (GLuint unit = 0; unit < 3; ++unit) glBindSampler(unit, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(0);
  glUseProgram(0);
}

glm::mat4 CameraGlViewProjection() {
  // z' = 2 z - w takes the depth range 0 ... 1 to -1 ... 1.
  glm::mat4 remap(1.0f);
  remap[2][2] = 2.0f;
  remap[3][2] = -1.0f;
  return remap * GetCameraProjectionMatrix() * GetCameraViewMatrix();
}

void NoteTrianglesSubmitted(size_t triangles) {
  static size_t pending = 0;
  pending += triangles;
  if (pending >= kTrianglesPerFlush) {
    glFlush();
    pending = 0;
  }
}

uint32_t GlGeneration() {
  // SDL numbers its windows anew for every window it makes, and every context of the kit
  // belongs to a window of its own.
  const WindowState& w = GetWindowState();
  return w.window != nullptr && w.context != nullptr ? SDL_GetWindowID(w.window) : 0;
}

GLuint LinearSampler(bool clamp) {
  static Samplers samplers;
  const uint32_t generation = GlGeneration();
  if (samplers.generation != generation) {
    samplers = Samplers{generation, MakeSampler(GL_REPEAT), MakeSampler(GL_CLAMP_TO_EDGE)};
  }
  return clamp ? samplers.clamp : samplers.repeat;
}

}  // namespace platform
