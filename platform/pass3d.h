#pragma once
// The frame around every 3D draw call: the 2D queue is flushed first (so 2D drawn before a 3D
// call stays beneath it), the back buffer is bound, and afterwards the GL state is left as the
// 2D batch and Clear expect it (no culling, depth writes on, no sampler objects bound).
// Main thread with a window.
#include <epoxy/gl.h>

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>

namespace platform {

// False (and nothing to draw) without a window or off the main thread. Gives the camera the
// screen size, so that drawing and world-to-screen agree.
bool Begin3D();
void End3D();

// The camera's view and projection as OpenGL takes them (depth -1 ... 1 in clip space where
// the camera's own projection gives 0 ... 1): the same picture.
glm::mat4 CameraGlViewProjection();

// Counts triangles handed to the GL; past a batch's worth it flushes, so that a software
// renderer starts rasterizing the frame's first part while the rest is still being sent.
void NoteTrianglesSubmitted(size_t triangles);

// A number that changes whenever a new GL context was made: GL names made under an older one
// are stale.
uint32_t GlGeneration();

// Sampler objects with linear filtering and mipmaps off: repeating or clamped to the edge.
GLuint LinearSampler(bool clamp);

}  // namespace platform
