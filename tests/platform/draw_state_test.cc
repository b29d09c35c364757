/*
 * Checks the global drawing state and ResolveBlend. The setters clamp colour values to 0..255 and
 * put clip corners in order, and ResetClipRect gives back the whole screen. ResolveBlend turns a
 * state, a colour and whether the source has transparency into GL blend factors, an RGBA colour
 * and flags. The state outlives each test, so the first test sets it back at its end.
 */
#include "platform/draw_state.h"

#include <gtest/gtest.h>

#include "platform/window.h"

namespace platform {
namespace {

TEST(DrawStateTest, StateIsKeptUntilChangedAndClamped) {
  // 300 is clamped to 255.
  SetBlendMode(BlendMode::kAdd, 300);
  EXPECT_EQ(GetBlendMode(), BlendMode::kAdd);
  EXPECT_EQ(GetBlendParam(), 255);
  SetBrightness(-4, 128, 999);
  int r, g, b;
  GetBrightness(&r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(b, 255);
  SetClipRect(50, 60, 10, 20);  // corners in either order
  int x1, y1, x2, y2;
  GetClipRect(&x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, 10);
  EXPECT_EQ(y1, 20);
  EXPECT_EQ(x2, 50);
  EXPECT_EQ(y2, 60);
  ResetClipRect();
  GetClipRect(&x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, 0);
  EXPECT_EQ(x2, GetScreenWidth());
  EXPECT_EQ(y2, GetScreenHeight());
  SetBlendMode(BlendMode::kNone, 255);
  SetBrightness(255, 255, 255);
}

TEST(ResolveBlendTest, EachModeGivesItsFactorsAndOpacity) {
  struct Case {
    BlendMode mode;
    int param;
    bool transparent;
    bool enabled;
    GLenum src, dst;
    float alpha;
    bool invert;
  };
  // kNone blends only for transparent sources; kAlpha turns its parameter into alpha, 150 / 255;
  // kInvertSource does the same, 51 / 255 = 0.2, and also sets invert.
  const Case cases[] = {
      {BlendMode::kNone, 100, false, false, GL_ONE, GL_ZERO, 1.0f, false},
      {BlendMode::kNone, 100, true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 1.0f, false},
      {BlendMode::kAlpha, 150, false, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 150 / 255.0f, false},
      {BlendMode::kAdd, 255, true, true, GL_SRC_ALPHA, GL_ONE, 1.0f, false},
      {BlendMode::kInvertSource, 51, true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, 0.2f, true},
  };
  for (const Case& c : cases) {
    DrawState state;
    state.mode = c.mode;
    state.param = c.param;
    const ResolvedBlend r = ResolveBlend(state, Rgb(255, 255, 255), c.transparent);
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(r.enabled, c.enabled);
    EXPECT_EQ(r.src_rgb, c.src);
    EXPECT_EQ(r.dst_rgb, c.dst);
    EXPECT_FLOAT_EQ(r.color[3], c.alpha);
    EXPECT_EQ(r.invert, c.invert);
    EXPECT_EQ(r.use_texture_alpha, c.transparent);
    if (r.enabled) {  // blending never changes the back buffer's alpha
      EXPECT_EQ(r.src_alpha, static_cast<GLenum>(GL_ZERO));
      EXPECT_EQ(r.dst_alpha, static_cast<GLenum>(GL_ONE));
    }
  }
}

TEST(ResolveBlendTest, BrightnessTintsTheColourAndTheColourAlphaIsIgnored) {
  DrawState state;
  state.bright_r = 255;
  state.bright_g = 51;
  state.bright_b = 0;
  // Each channel is colour times brightness over 255 squared: green 255 * 51 gives 0.2, blue 102 *
  // 0 gives 0, and the colour's alpha of 0 still yields alpha 1.
  const ResolvedBlend r = ResolveBlend(state, Color{255, 255, 102, 0}, false);
  EXPECT_FLOAT_EQ(r.color[0], 1.0f);
  EXPECT_FLOAT_EQ(r.color[1], 0.2f);
  EXPECT_FLOAT_EQ(r.color[2], 0.0f);
  EXPECT_FLOAT_EQ(r.color[3], 1.0f);
}

}  // namespace
}  // namespace platform
