#pragma once
// The drawing state of the kit (blend mode and parameter, brightness, draw area) and how it
// turns into GL blending and a vertex colour. Pure: no GL calls, so it is tested without a
// window.
#include <epoxy/gl.h>

#include "platform/color.h"
#include "platform/draw2d.h"

namespace platform {

struct DrawState {
  BlendMode mode = BlendMode::kNone;
  int param = 255;
  int bright_r = 255, bright_g = 255, bright_b = 255;
  // Draw area; x2 < 0 means the whole screen.
  int area_x1 = 0, area_y1 = 0, area_x2 = -1, area_y2 = -1;
};

// What one draw call asks of the GL pipeline.
struct ResolvedBlend {
  bool enabled = false;
  GLenum src_rgb = GL_ONE, dst_rgb = GL_ZERO;
  GLenum src_alpha = GL_ZERO, dst_alpha = GL_ONE;
  bool invert = false;             // the shader inverts the source colour
  bool use_texture_alpha = false;  // the texture's alpha takes part (else it reads as 1)
  float color[4] = {1, 1, 1, 1};   // vertex colour: tint x brightness, alpha = opacity
  friend bool operator==(const ResolvedBlend&, const ResolvedBlend&) = default;
};

// color: the colour of a primitive (white for images); its alpha is not used.
// transparent: an image drawn with its alpha channel (primitives pass false).
ResolvedBlend ResolveBlend(const DrawState& state, Color color, bool transparent);

// The process-wide drawing state (main thread).
DrawState& CurrentDrawState();

}  // namespace platform
