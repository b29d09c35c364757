// 2D drawing into a real window: exact pixels of boxes, images, sub-rectangles, stretched
// strips, blend modes, brightness, draw areas, circles and screenshots.
#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <thread>

#include "platform/image.h"
#include "platform/image_geometry.h"
#include "platform/renderer.h"
#include "tests/support/platform/window_fixture.h"

namespace platform::testing {
namespace {

// An image whose every pixel has a distinct colour: r = 40 x, g = 40 y, b = 200.
std::vector<uint8_t> PatternPixels(int w, int h, uint8_t alpha = 255) {
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      rgba.insert(rgba.end(), {static_cast<uint8_t>(40 * x), static_cast<uint8_t>(40 * y), 200,
                               alpha});
    }
  }
  return rgba;
}

// Packs the colour PatternPixels gives at (x, y) as 0xRRGGBBAA, the layout Pixel returns and Hex
// prints; (2, 3) gives 5078c8ff.
uint32_t PatternAt(int x, int y) {
  return (uint32_t(40 * x) << 24) | (uint32_t(40 * y) << 16) | (200u << 8) | 255u;
}

// Writes RGBA pixels as a PNG file.
bool WritePng(const std::string& path, int w, int h, std::vector<uint8_t> rgba) {
  // The surface borrows rgba's memory instead of copying it, so rgba, taken by value, has to stay
  // alive until the PNG is saved and the surface freed; the pitch is four bytes per pixel.
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  const bool ok = s != nullptr && IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

using Draw2DTest = WindowTest;

// DrawRectangle takes two corners and fills from the first up to but not including the second, so
// (10, 20, 30, 25) lights x 10..29 and y 20..24 and leaves the black background elsewhere.
TEST_F(Draw2DTest, BoxCoversItsCornersExclusiveOfTheFarEdges) {
  DrawRectangle(10, 20, 30, 25, Rgb(255, 0, 0), true);
  EXPECT_EQ(Hex(Pixel(10, 20)), "ff0000ff");
  EXPECT_EQ(Hex(Pixel(29, 24)), "ff0000ff");
  EXPECT_EQ(Hex(Pixel(30, 24)), "000000ff");
  EXPECT_EQ(Hex(Pixel(29, 25)), "000000ff");
  EXPECT_EQ(Hex(Pixel(9, 20)), "000000ff");
  // The outline is one pixel wide: its inside stays clear.
  DrawRectangle(50, 50, 60, 60, Rgb(0, 255, 0), false);
  EXPECT_EQ(Hex(Pixel(50, 59)), "00ff00ff");
  EXPECT_EQ(Hex(Pixel(59, 50)), "00ff00ff");
  EXPECT_EQ(Hex(Pixel(51, 51)), "000000ff");
}

TEST_F(Draw2DTest, ImagesDrawWholeAndBySubRectanglePixelForPixel) {
  const int image = CreateImageFromPixels(5, 4, PatternPixels(5, 4));
  ASSERT_GT(image, 0);
  int w = 0, h = 0;
  ASSERT_TRUE(GetImageSize(image, &w, &h));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  DrawImage(100, 100, image, false);
  // The source sub-rectangle starts at (2, 1) and is 3 wide and 2 high, as the second loop checks.
  DrawImageRegion(200, 100, 2, 1, 3, 2, image, false);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Hex(Pixel(100 + x, 100 + y)), Hex(PatternAt(x, y)));
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(Hex(Pixel(200 + x, 100 + y)), Hex(PatternAt(2 + x, 1 + y)));
    }
  }
  EXPECT_EQ(Hex(Pixel(203, 100)), "000000ff");  // nothing past the sub-rectangle
  DeleteImage(image);
  EXPECT_FALSE(IsValidImage(image));
}

TEST_F(Draw2DTest, StretchedOnePixelStripsOfDividedPiecesNeverBleed) {
  const std::string path = OutputDir() + "/div_pattern.png";
  ASSERT_TRUE(WritePng(path, 6, 6, PatternPixels(6, 6)));
  // 3 x 3 pieces of 2 x 2: piece 4 is the centre (pixels 2..3 of the sheet).
  const std::vector<int> pieces = LoadImageGrid(path, 3, 3, 2, 2);
  // Pieces come row by row, so index 8 is the bottom-right piece, sheet pixels 4..5.
  ASSERT_EQ(pieces.size(), 9u);
  // The first column of piece 4 stretched 40 wide, its first row 40 high, its first pixel over
  // a 30 x 30 square: each keeps exactly the strip's colours up to the last pixel.
  DrawImageRegionStretched(10, 10, 50, 12, 0, 0, 1, 2, pieces[4], true);
  DrawImageRegionStretched(60, 10, 62, 50, 0, 0, 2, 1, pieces[4], true);
  DrawImageRegionStretchedF(70.0f, 10.0f, 100.0f, 40.0f, 0, 0, 1, 1, pieces[4], true);
  // Every pixel up to x 49 is checked, so any mixing with sheet column 3, next to the strip, shows
  // at the far end.
  for (int x = 10; x < 50; ++x) {
    EXPECT_EQ(Hex(Pixel(x, 10)), Hex(PatternAt(2, 2))) << x;
    EXPECT_EQ(Hex(Pixel(x, 11)), Hex(PatternAt(2, 3))) << x;
  }
  for (int y = 10; y < 50; ++y) {
    EXPECT_EQ(Hex(Pixel(60, y)), Hex(PatternAt(2, 2))) << y;
    EXPECT_EQ(Hex(Pixel(61, y)), Hex(PatternAt(3, 2))) << y;
  }
  EXPECT_EQ(Hex(Pixel(70, 10)), Hex(PatternAt(2, 2)));
  EXPECT_EQ(Hex(Pixel(99, 39)), Hex(PatternAt(2, 2)));
  // A whole piece stretched to 3x keeps its four texels as 3 x 3 blocks.
  DrawImageStretched(150, 10, 156, 16, pieces[8], true);
  // The 2 x 2 piece spans 150..155 with each texel 3 wide: x 152 is texel 0 (sheet 4), x 153 is
  // texel 1 (sheet 5), and (155, 15) is texel (1, 1).
  EXPECT_EQ(Hex(Pixel(152, 12)), Hex(PatternAt(4, 4)));
  EXPECT_EQ(Hex(Pixel(153, 12)), Hex(PatternAt(5, 4)));
  EXPECT_EQ(Hex(Pixel(155, 15)), Hex(PatternAt(5, 5)));
  for (int handle : pieces) DeleteImage(handle);
}

TEST_F(Draw2DTest, DivisionFailsForMissingFilesAndGridsLargerThanTheImage) {
  const std::string path = OutputDir() + "/div_small.png";
  ASSERT_TRUE(WritePng(path, 4, 4, PatternPixels(4, 4)));
  // Three 2-wide columns need 6 pixels but the sheet is 4 wide, so the whole grid is refused
  // rather than cut short; 2 x 2 pieces fit exactly and give 4.
  EXPECT_TRUE(LoadImageGrid(path, 3, 1, 2, 2).empty());
  EXPECT_TRUE(LoadImageGrid(OutputDir() + "/no_such_file.png", 2, 2, 2, 2).empty());
  EXPECT_EQ(LoadImage(OutputDir() + "/no_such_file.png"), -1);
  EXPECT_EQ(LoadImageGrid(path, 2, 2, 2, 2).size(), 4u);
}

TEST_F(Draw2DTest, BlendModesAndBrightness) {
  SetBackgroundColor(100, 100, 100);
  // Clear paints the grey background that the blends below mix with.
  ASSERT_EQ(Clear(), 0);
  SetBlendMode(BlendMode::kAlpha, 128);
  DrawRectangle(0, 0, 10, 10, Rgb(200, 0, 0), true);  // 200*128/255 + 100*127/255 = 150.2, 49.8
  SetBlendMode(BlendMode::kAdd, 255);
  DrawRectangle(10, 0, 20, 10, Rgb(100, 200, 0), true);  // 200, 255 (saturated), 100
  SetBlendMode(BlendMode::kInvertSource, 255);
  DrawRectangle(20, 0, 30, 10, Rgb(255, 0, 55), true);  // inverted: 0, 255, 200
  SetBlendMode(BlendMode::kNone, 255);
  // Brightness scales each channel by value / 255: 200 * 128 / 255 = 100.4, 200 * 255 / 255 = 200,
  // and anything times 0 is 0.
  SetBrightness(128, 255, 0);
  DrawRectangle(30, 0, 40, 10, Rgb(200, 200, 200), true);  // 100, 200, 0
  SetBrightness(255, 255, 255);
  // Allows one step per channel for rounding in the blend arithmetic.
  auto near = [](uint32_t px, int r, int g, int b) {
    const int pr = px >> 24, pg = (px >> 16) & 255, pb = (px >> 8) & 255;
    return std::abs(pr - r) <= 1 && std::abs(pg - g) <= 1 && std::abs(pb - b) <= 1;
  };
  EXPECT_TRUE(near(Pixel(5, 5), 150, 50, 50)) << Hex(Pixel(5, 5));
  EXPECT_TRUE(near(Pixel(15, 5), 200, 255, 100)) << Hex(Pixel(15, 5));
  EXPECT_TRUE(near(Pixel(25, 5), 0, 255, 200)) << Hex(Pixel(25, 5));
  EXPECT_TRUE(near(Pixel(35, 5), 100, 200, 0)) << Hex(Pixel(35, 5));
  // Images with transparency in no-blend mode still use their alpha; without, they are opaque.
  const int half = CreateImageFromPixels(2, 2, PatternPixels(2, 2, 0));
  DrawImage(50, 0, half, true);
  DrawImage(60, 0, half, false);
  EXPECT_TRUE(near(Pixel(50, 0), 100, 100, 100)) << Hex(Pixel(50, 0));
  EXPECT_EQ(Hex(Pixel(60, 0)), Hex(PatternAt(0, 0)));
  DeleteImage(half);
}

TEST_F(Draw2DTest, DrawAreaClipsEverythingUntilReset) {
  SetClipRect(40, 30, 60, 50);
  int x1, y1, x2, y2;
  GetClipRect(&x1, &y1, &x2, &y2);
  EXPECT_EQ(x1, 40);
  EXPECT_EQ(y2, 50);
  // The full-screen fill lands only inside 40..59 by 30..49, because the clip excludes its far
  // corner just as DrawRectangle does.
  DrawRectangle(0, 0, kWidth, kHeight, Rgb(255, 255, 255), true);
  ResetClipRect();
  // A draw outside the old clip shows that ResetClipRect opened the whole screen again; pixels are
  // read only after both draws.
  DrawRectangle(0, 100, 5, 105, Rgb(0, 0, 255), true);
  EXPECT_EQ(Hex(Pixel(40, 30)), "ffffffff");
  EXPECT_EQ(Hex(Pixel(59, 49)), "ffffffff");
  EXPECT_EQ(Hex(Pixel(60, 49)), "000000ff");
  EXPECT_EQ(Hex(Pixel(39, 30)), "000000ff");
  EXPECT_EQ(Hex(Pixel(40, 29)), "000000ff");
  EXPECT_EQ(Hex(Pixel(2, 102)), "0000ffff");
}

TEST_F(Draw2DTest, CirclesCoverExactlyTheirSpans) {
  DrawCircle(100, 100, 2, Rgb(0, 255, 0), true);
  // An 11 x 11 RGBA block stored row after row, with the circle's centre at offset (5, 5).
  std::vector<uint8_t> pixels = ReadScreenPixels(95, 95, 11, 11);
  ASSERT_EQ(pixels.size(), 11u * 11 * 4);
  std::vector<bool> expected(121, false);
  for (const PixelRect& span : CircleSpans(100, 100, 2, true)) {
    // Maps each span pixel to its index in the block: row (y - 95) times 11 plus column (x - 95).
    for (int x = span.x; x < span.x + span.width; ++x) expected[(span.y - 95) * 11 + (x - 95)] = true;
  }
  int count = 0;
  for (int i = 0; i < 121; ++i) {
    // Byte 1 is green; the background has none, so 255 means the circle covered that pixel.
    const bool lit = pixels[i * 4 + 1] == 255;
    EXPECT_EQ(lit, expected[i]) << "pixel " << i % 11 << "," << i / 11;
    count += lit;
  }
  EXPECT_EQ(count, 21);  // radius 2: rows of 3, 5, 5, 5, 3
}

TEST_F(Draw2DTest, ScreenshotHoldsTheBackBuffer) {
  DrawRectangle(0, 0, 160, 240, Rgb(250, 128, 0), true);
  DrawRectangle(160, 0, 320, 240, Rgb(0, 64, 255), true);
  const std::string path = OutputDir() + "/screenshot_halves.png";
  // Removing an earlier file keeps a stale screenshot from passing the load below.
  std::filesystem::remove(path);
  ASSERT_EQ(SaveScreenPng(path, 0, 0, kWidth, kHeight), 0);
  SDL_Surface* loaded = IMG_Load(path.c_str());
  ASSERT_NE(loaded, nullptr);
  // Converting to RGBA32 puts the bytes in r, g, b, a order, so at() can pack them the way Pixel
  // does; rows are stepped by pitch, which may exceed w * 4.
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, kWidth);
  EXPECT_EQ(s->h, kHeight);
  auto at = [s](int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  };
  EXPECT_EQ(Hex(at(0, 0)), "fa8000ff");
  EXPECT_EQ(Hex(at(159, 239)), "fa8000ff");
  EXPECT_EQ(Hex(at(160, 0)), "0040ffff");
  SDL_FreeSurface(s);
  // A missing folder fails without making anything.
  EXPECT_EQ(SaveScreenPng(OutputDir() + "/no_such_dir/shot.png", 0, 0, kWidth, kHeight), -1);
  EXPECT_FALSE(std::filesystem::exists(OutputDir() + "/no_such_dir"));
}

TEST_F(Draw2DTest, ImagesLoadedOnAWorkerThreadDrawOnTheMainThread) {
  const std::string path = OutputDir() + "/worker_pattern.png";
  ASSERT_TRUE(WritePng(path, 3, 3, PatternPixels(3, 3)));
  int handle = -1;
  bool drew_off_main = true;
  // handle and drew_off_main are written on the worker and read only after join, which orders
  // those accesses.
  std::thread worker([&] {
    handle = LoadImage(path);
    // Off the main thread drawing does nothing and GL is never touched.
    DrawImage(0, 0, handle, false);
    drew_off_main = GetImageTexture(handle) != 0;
  });
  worker.join();
  ASSERT_GT(handle, 0);
  EXPECT_FALSE(drew_off_main);
  EXPECT_EQ(Hex(Pixel(0, 0)), "000000ff");
  // The same handle drawn on the main thread does appear; (12, 12) is texel (2, 2).
  DrawImage(10, 10, handle, false);
  EXPECT_EQ(Hex(Pixel(12, 12)), Hex(PatternAt(2, 2)));
  DeleteImage(handle);
}

TEST_F(Draw2DTest, DirectGlDrawingAfterAFlushSeesThe2DDrawsAndTheBatchRestoresItsState) {
  DrawRectangle(0, 0, 10, 10, Rgb(255, 0, 0), true);
  // Flushing first puts the red box in the back buffer before the raw GL calls change state under
  // the batch.
  Flush2D();
  // What a 3D pass might leave behind.
  BindBackBuffer();
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glViewport(0, 0, 1, 1);
  glUseProgram(0);
  // This box comes out right only if the batch sets its own viewport, blending, depth test and
  // program instead of inheriting the ones above.
  DrawRectangle(10, 0, 20, 10, Rgb(0, 255, 0), true);
  EXPECT_EQ(Hex(Pixel(5, 5)), "ff0000ff");
  EXPECT_EQ(Hex(Pixel(15, 5)), "00ff00ff");
  // Depth testing is turned off again so it does not carry into later drawing in the window.
  glDisable(GL_DEPTH_TEST);
}

}  // namespace
}  // namespace platform::testing
