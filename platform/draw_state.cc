/*
 * Turns the persistent draw state plus one draw's colour into the tint and GL blend settings that
 * a queued quad carries. Also holds the single draw state that the drawing calls share.
 */
#include "platform/draw_state.h"

#include <algorithm>

namespace platform {

ResolvedBlend ResolveBlend(const DrawState& state, Color color, bool transparent) {
  ResolvedBlend r;
  const float param = static_cast<float>(std::clamp(state.param, 0, 255)) / 255.0f;
  // The tint is colour times brightness: red 200 at brightness 128 gives 200/255 x 128/255, about
  // 0.39.
  r.color[0] = color.r / 255.0f * static_cast<float>(std::clamp(state.bright_r, 0, 255)) / 255.0f;
  r.color[1] = color.g / 255.0f * static_cast<float>(std::clamp(state.bright_g, 0, 255)) / 255.0f;
  r.color[2] = color.b / 255.0f * static_cast<float>(std::clamp(state.bright_b, 0, 255)) / 255.0f;
  r.use_texture_alpha = transparent;
  // The destination's alpha is never changed: the back buffer stays opaque.
  r.src_alpha = GL_ZERO;
  r.dst_alpha = GL_ONE;
  switch (state.mode) {
    case BlendMode::kNone:
      r.color[3] = 1.0f;
      // In kNone, blending is on only for transparent images; otherwise the source replaces the
      // destination, alpha included.
      r.enabled = transparent;
      r.src_rgb = transparent ? GL_SRC_ALPHA : GL_ONE;
      r.dst_rgb = transparent ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO;
      if (!transparent) {
        r.src_alpha = GL_ONE;
        r.dst_alpha = GL_ZERO;
      }
      break;
    case BlendMode::kAlpha:
    case BlendMode::kInvertSource:
      r.color[3] = param;
      r.enabled = true;
      r.src_rgb = GL_SRC_ALPHA;
      r.dst_rgb = GL_ONE_MINUS_SRC_ALPHA;
      r.invert = state.mode == BlendMode::kInvertSource;
      break;
    case BlendMode::kAdd:
      r.color[3] = param;
      r.enabled = true;
      r.src_rgb = GL_SRC_ALPHA;
      // Additive mode adds the source scaled by its alpha, which is param / 255, times the texture
      // alpha when transparent.
      r.dst_rgb = GL_ONE;
      break;
  }
  return r;
}

DrawState& CurrentDrawState() {
  static DrawState state;
  return state;
}

}  // namespace platform
