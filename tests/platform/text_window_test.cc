// Text drawn into a real window: per-character widths add up to what is drawn.
#include <filesystem>

#include "platform/font.h"
#include "platform/font_face.h"
#include "platform/glyph_atlas.h"
#include "tests/support/platform/window_fixture.h"

namespace platform::testing {
namespace {

class TextTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    WindowTest::SetUpTestSuite();
    RegisterFontFile(std::string(QQO_TEST_FONT));
    font_ = CreateFont(L"UmePlus P Gothic", 15, 1, FontType::kAntialiasing);
  }
  static inline int font_ = -1;
};

// The columns of a band of rows that hold any non-black pixel.
std::pair<int, int> InkColumns(int y, int height) {
  std::vector<uint8_t> p = ReadScreenPixels(0, y, kWidth, height);
  int first = -1, last = -1;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* px = &p[(row * kWidth + x) * 4];
      if (px[0] | px[1] | px[2]) {
        if (first < 0 || x < first) first = x;
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

TEST_F(TextTest, DrawingPieceByPieceAtTheMeasuredWidthsMatchesDrawingTheWhole) {
  ASSERT_GT(font_, 0);
  const std::wstring text = L"Quoril ログイン: 42";
  DrawText(10, 10, text, Rgb(255, 255, 255), font_);
  int x = 10;
  for (wchar_t ch : text) {
    DrawText(x, 40, std::wstring(1, ch), Rgb(255, 255, 255), font_);
    x += GetCharWidth(static_cast<char32_t>(ch), font_);
  }
  const std::vector<uint8_t> whole = ReadScreenPixels(0, 10, kWidth, 20);
  const std::vector<uint8_t> pieces = ReadScreenPixels(0, 40, kWidth, 20);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(whole, pieces);
  // The ink lies within the measured width (a glyph may not start past its pen).
  const auto [first, last] = InkColumns(10, 20);
  EXPECT_GE(first, 10);
  EXPECT_LE(last, 10 + GetTextWidth(text, font_));
  EXPECT_GE(last, 10 + GetTextWidth(text, font_) - 4);
  ASSERT_EQ(SaveScreenPng(OutputDir() + "/text.png", 0, 0, kWidth, kHeight), 0);
}

TEST_F(TextTest, TextTakesItsColourTheOpacityAndTheDrawArea) {
  ASSERT_GT(font_, 0);
  SetBackgroundColor(0, 0, 0);
  ASSERT_EQ(Clear(), 0);
  DrawRectangle(0, 0, kWidth, 30, Rgb(255, 255, 255), true);
  const std::wstring block = L"■■■■";  // solid squares: full coverage inside
  DrawText(10, 5, block, Rgb(200, 0, 0), font_);
  SetBlendMode(BlendMode::kAlpha, 128);
  DrawText(100, 5, block, Rgb(0, 0, 0), font_);
  SetBlendMode(BlendMode::kNone, 255);
  // The middle of the first square.
  const int mid = 10 + GetCharWidth(U'■', font_) / 2;
  const uint32_t red = Pixel(mid, 12);
  EXPECT_EQ(red >> 24, 200u) << Hex(red);
  EXPECT_EQ((red >> 16) & 255, 0u) << Hex(red);
  const uint32_t grey = Pixel(100 + GetCharWidth(U'■', font_) / 2, 12);
  EXPECT_NEAR(static_cast<int>(grey >> 24), 127, 2) << Hex(grey);
  // Clipped: nothing of a text drawn right of the area.
  SetClipRect(0, 50, 40, 100);
  DrawText(30, 60, block, Rgb(0, 255, 0), font_);
  ResetClipRect();
  const auto [first, last] = InkColumns(60, 20);
  EXPECT_GE(first, 30);
  EXPECT_EQ(last, 39);
}

// A text far longer than the drawing area shows what its visible part shows, however far left of
// the area it starts: the glyphs outside are measured, not drawn.
TEST_F(TextTest, ALongTextShowsOnlyWhatFallsInsideTheArea) {
  ASSERT_GT(font_, 0);
  SetBackgroundColor(0, 0, 0);
  const std::wstring visible = L"visible part \u65e5\u672c";
  // Starts 100,000 pen steps of 'x' left of the area and runs a million characters past it.
  const std::wstring before(100000, L'x');
  const int offset = GetTextWidth(before, font_);
  const std::wstring text = before + visible + std::wstring(1000000, L'y');
  ASSERT_EQ(Clear(), 0);
  const int width = GetTextWidth(visible, font_);
  SetClipRect(10, 10, 10 + width, 40);
  DrawText(10 - offset, 12, text, Rgb(255, 255, 255), font_);
  SetClipRect(10, 50, 10 + width, 80);
  DrawText(10, 52, visible, Rgb(255, 255, 255), font_);
  ResetClipRect();
  EXPECT_EQ(ReadScreenPixels(0, 10, kWidth, 30), ReadScreenPixels(0, 50, kWidth, 30));
  EXPECT_GT(InkColumns(10, 30).first, 0);
}

// Glyphs of every code point of two large blocks (over 30,000) keep the atlas and a face's caches
// within their bounds, and what is drawn after the atlas started over is drawn as before.
TEST_F(TextTest, TheGlyphCachesAndTheAtlasStayWithinTheirBounds) {
  ASSERT_GT(font_, 0);
  const std::wstring probe = L"Quoril \u30ed\u30b0\u30a4\u30f3";
  SetBackgroundColor(0, 0, 0);
  ASSERT_EQ(Clear(), 0);
  DrawText(10, 10, probe, Rgb(255, 255, 255), font_);
  const std::vector<uint8_t> first = ReadScreenPixels(0, 10, kWidth, 20);
  std::unique_ptr<FontFace> face = FontFace::Open(QQO_TEST_FONT, 24, 1, FontType::kAntialiasing);
  ASSERT_TRUE(face);
  const unsigned generation = GlyphAtlas::Instance().generation();
  for (char32_t ch = 0x4E00; ch <= 0x9FFF; ++ch) ASSERT_TRUE(face->GetGlyph(ch));
  for (char32_t ch = 0xAC00; ch <= 0xD7A3; ++ch) ASSERT_TRUE(face->GetGlyph(ch));
  EXPECT_LE(face->CachedGlyphs(), 2 * FontFace::kMaxCachedGlyphs);
  EXPECT_LE(GlyphAtlas::Instance().PageCount(), GlyphAtlas::kMaxPages);
  EXPECT_GT(GlyphAtlas::Instance().generation(), generation) << "the atlas never filled";
  ASSERT_EQ(Clear(), 0);
  DrawText(10, 10, probe, Rgb(255, 255, 255), font_);
  EXPECT_EQ(ReadScreenPixels(0, 10, kWidth, 20), first);
}

}  // namespace
}  // namespace platform::testing
