#include "platform/image_geometry.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SourceSamplingTest, ClampsToTheTexelCentresOfTheSourceInsideItsPiece) {
  // A 24 x 24 piece at (24, 24) of a 48 x 48 sheet; its first column stretched.
  SourceSampling s;
  ASSERT_TRUE(ComputeSourceSampling(48, 48, {24, 24, 24, 24}, {0, 0, 1, 24}, &s));
  EXPECT_FLOAT_EQ(s.u0, 24 / 48.0f);
  EXPECT_FLOAT_EQ(s.u1, 25 / 48.0f);
  EXPECT_FLOAT_EQ(s.v0, 24 / 48.0f);
  EXPECT_FLOAT_EQ(s.v1, 48 / 48.0f);
  // Sampling stays on the one column: both bounds on its centre.
  EXPECT_FLOAT_EQ(s.clamp_u0, 24.5f / 48);
  EXPECT_FLOAT_EQ(s.clamp_u1, 24.5f / 48);
  EXPECT_FLOAT_EQ(s.clamp_v0, 24.5f / 48);
  EXPECT_FLOAT_EQ(s.clamp_v1, 47.5f / 48);
}

TEST(SourceSamplingTest, ASourceReachingPastTheImageIsClampedToTheImage) {
  SourceSampling s;
  // 12 x 12 piece at (12, 0) of a 24 x 24 sheet; the source runs 4 pixels past its right edge.
  ASSERT_TRUE(ComputeSourceSampling(24, 24, {12, 0, 12, 12}, {8, 0, 8, 4}, &s));
  EXPECT_FLOAT_EQ(s.u1, 28 / 24.0f);       // the quad maps the whole source
  EXPECT_FLOAT_EQ(s.clamp_u1, 23.5f / 24);  // but never samples the neighbour
  EXPECT_FLOAT_EQ(s.clamp_u0, 20.5f / 24);
}

TEST(SourceSamplingTest, EmptyOrOutsideSourcesDrawNothing) {
  SourceSampling s;
  const struct {
    PixelRect source;
  } cases[] = {{{0, 0, 0, 5}}, {{0, 0, 5, -1}}, {{12, 0, 4, 4}}, {{-8, 0, 8, 4}}, {{0, 12, 4, 4}}};
  for (const auto& c : cases) {
    EXPECT_FALSE(ComputeSourceSampling(24, 24, {0, 0, 12, 12}, c.source, &s))
        << c.source.x << "," << c.source.y << " " << c.source.width << "x" << c.source.height;
  }
}

TEST(DivideGridTest, PiecesAreNumberedRowByRow) {
  const std::vector<PixelRect> pieces = DivideGrid(48, 48, 2, 2, 24, 24);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], (PixelRect{0, 0, 24, 24}));
  EXPECT_EQ(pieces[1], (PixelRect{24, 0, 24, 24}));
  EXPECT_EQ(pieces[2], (PixelRect{0, 24, 24, 24}));
  EXPECT_EQ(pieces[3], (PixelRect{24, 24, 24, 24}));
  // One column of five: the loading animation sheet.
  const std::vector<PixelRect> frames = DivideGrid(145, 115, 1, 5, 145, 23);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[4], (PixelRect{0, 92, 145, 23}));
  // A larger sheet is divided from its top-left corner.
  EXPECT_EQ(DivideGrid(50, 49, 2, 2, 24, 24).size(), 4u);
}

TEST(DivideGridTest, GridsThatDoNotFitOrAreEmptyFail) {
  EXPECT_TRUE(DivideGrid(47, 48, 2, 2, 24, 24).empty());
  EXPECT_TRUE(DivideGrid(48, 47, 2, 2, 24, 24).empty());
  EXPECT_TRUE(DivideGrid(48, 48, 0, 2, 24, 24).empty());
  EXPECT_TRUE(DivideGrid(48, 48, 2, 2, 0, 24).empty());
}

TEST(CircleSpansTest, RadiusTwoFilledAndRing) {
  const std::vector<PixelRect> filled = CircleSpans(10, 10, 2, true);
  ASSERT_EQ(filled.size(), 5u);
  EXPECT_EQ(filled[0], (PixelRect{9, 8, 3, 1}));
  EXPECT_EQ(filled[1], (PixelRect{8, 9, 5, 1}));
  EXPECT_EQ(filled[2], (PixelRect{8, 10, 5, 1}));
  EXPECT_EQ(filled[4], (PixelRect{9, 12, 3, 1}));
  int ring_pixels = 0;
  for (const PixelRect& r : CircleSpans(10, 10, 2, false)) ring_pixels += r.width;
  EXPECT_EQ(ring_pixels, 21 - 9);  // the filled circle less the filled circle of radius 1
  EXPECT_EQ(CircleSpans(3, 4, 0, true), (std::vector<PixelRect>{{3, 4, 1, 1}}));
}

TEST(LineSpansTest, EndPointExcludedAndRunsMerged) {
  EXPECT_EQ(LineSpans(0, 0, 5, 0), (std::vector<PixelRect>{{0, 0, 5, 1}}));
  EXPECT_EQ(LineSpans(5, 0, 0, 0), (std::vector<PixelRect>{{1, 0, 5, 1}}));
  EXPECT_EQ(LineSpans(0, 0, 0, 3).size(), 3u);
  EXPECT_TRUE(LineSpans(2, 2, 2, 2).empty());
}

}  // namespace
}  // namespace platform
