#pragma once
// The kit's OpenGL side, shared by the 2D drawing of this kit and by 3D drawing built on the
// same context. There is one context (made by Init, current on the main thread) and one back
// buffer framebuffer. 2D draws are queued in a batch; anything that draws with OpenGL directly
// calls Flush2D first, and may change any GL state afterwards: the batch sets up all of its own
// state (program, vertex array, blending, scissor, viewport, depth test off) at every flush.
// The back buffer has an RGBA8 colour buffer and a 24-bit depth / 8-bit stencil buffer (both
// multisampled when anti-aliasing is on); Clear clears all three. A 3D pass: Flush2D, then
// BindBackBuffer, draw, and leave; the next 2D draw needs nothing restored.
#include <epoxy/gl.h>

#include <string>

namespace platform {

// Draws the queued 2D primitives now. Main thread; no-op without a window.
void Flush2D();

// Binds the back buffer framebuffer and sets the viewport to the whole screen.
void BindBackBuffer();
GLuint GetBackBufferFramebuffer();

// Compiles and links a program once per name and keeps it for the run. Returns 0 (and logs the
// compiler's message) when it does not compile or link. Main thread.
GLuint GetShaderProgram(const std::string& name, const std::string& vertex_source,
                        const std::string& fragment_source);

// The OpenGL texture of an image (uploading it first when it was decoded on another thread),
// and the image's rectangle inside that texture in texture coordinates (u0, v0 top-left, u1, v1
// bottom-right). 0 for an invalid handle. Main thread.
GLuint GetImageTexture(int handle, float* u0 = nullptr, float* v0 = nullptr, float* u1 = nullptr,
                       float* v1 = nullptr);

}  // namespace platform
