// The image caches: one load per path, shared handles, and divided images retried after a
// failure.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "client/ui/image_handle.h"
#include "platform/image.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The TempDir is held in an optional so that TearDown can destroy it, removing the folder, at a
// chosen moment.
class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.emplace("qqo_image_cache").path();
    fs::create_directories(dir_);
  }
  void TearDown() override { temp_.reset(); }

  // A width x height image whose pixel (x, y) has red x and green y.
  void WritePng(const fs::path& path, int width, int height) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < height; ++y) {
      // Each row starts at a multiple of pitch, not width * 4, because surface rows may be padded.
      auto* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
      for (int x = 0; x < width; ++x) {
        // The cast wraps red and green past 255; the images here are at most 72 pixels wide.
        row[x * 4 + 0] = static_cast<uint8_t>(x);
        row[x * 4 + 1] = static_cast<uint8_t>(y);
        row[x * 4 + 2] = 0;
        row[x * 4 + 3] = 255;
      }
    }
    ASSERT_EQ(IMG_SavePNG(s, path.string().c_str()), 0);
    SDL_FreeSurface(s);
  }
  // Builds the wide-string paths that ImageHandle takes.
  std::wstring Path(const char* name) const { return (dir_ / name).wstring(); }

  std::optional<TempDir> temp_;
  fs::path dir_;
};

TEST_F(ImageCacheTest, AWholeImageIsLoadedOnceAndShared) {
  WritePng(dir_ / "whole.png", 8, 4);
  auto first = ImageHandle::Load(Path("whole.png"));
  ASSERT_GE(first->handle(), 0);
  // Removing the file makes the next Load pass only if it is served from the cache.
  fs::remove(dir_ / "whole.png");  // a second load would fail now
  auto second = ImageHandle::Load(Path("whole.png"));
  // The same shared handle comes back, not a copy.
  EXPECT_EQ(second, first);
  int w = 0, h = 0;
  EXPECT_TRUE(platform::GetImageSize(second->handle(), &w, &h));
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
}

TEST_F(ImageCacheTest, AMissingWholeImageIsCachedAsAFailure) {
  auto missing = ImageHandle::Load(Path("later.png"));
  // A failed load gives a handle of -1.
  EXPECT_EQ(missing->handle(), -1);
  WritePng(dir_ / "later.png", 4, 4);
  // The failure stays cached: the file written afterwards is not read.
  EXPECT_EQ(ImageHandle::Load(Path("later.png")), missing);
}

TEST_F(ImageCacheTest, DividedPiecesAreLoadedOnceAndShared) {
  WritePng(dir_ / "skin.png", 24, 24);
  auto pieces = ImageHandle::LoadDiv2x2(Path("skin.png"), 12, 12);
  for (const auto& p : pieces) {
    ASSERT_TRUE(p);
    EXPECT_GE(p->handle(), 0);
  }
  // The corner pieces have separate handles.
  EXPECT_NE(pieces[0]->handle(), pieces[3]->handle());
  fs::remove(dir_ / "skin.png");
  auto again = ImageHandle::LoadDiv2x2(Path("skin.png"), 12, 12);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(again[i], pieces[i]) << i;
  // The same path asked for with another grid gets the cached pieces, empty beyond them.
  auto nine = ImageHandle::LoadDiv3x3(Path("skin.png"));
  // The four pieces cached by LoadDiv2x2 are reused at the same indexes, and index 4 onward stays
  // empty.
  EXPECT_EQ(nine[3], pieces[3]);
  EXPECT_FALSE(nine[4]);
}

TEST_F(ImageCacheTest, AMissingDividedImageIsTriedAgain) {
  auto missing = ImageHandle::LoadDiv2x2(Path("div.png"), 12, 12);
  // Every piece comes back empty when the file is missing, and nothing is cached, so the next call
  // reads the file.
  for (const auto& p : missing) EXPECT_FALSE(p);
  WritePng(dir_ / "div.png", 24, 24);
  auto found = ImageHandle::LoadDiv2x2(Path("div.png"), 12, 12);
  for (const auto& p : found) {
    ASSERT_TRUE(p);
    EXPECT_GE(p->handle(), 0);
  }
  // Too small for the grid: nothing cached either.
  WritePng(dir_ / "small.png", 10, 10);
  // 10 x 10 is smaller than the 24 x 24 that a 2 x 2 grid of 12 x 12 pieces needs.
  auto small = ImageHandle::LoadDiv2x2(Path("small.png"), 12, 12);
  EXPECT_FALSE(small[0]);
}

TEST_F(ImageCacheTest, NineSlicesOfTwentyFour) {
  // A 72 x 72 image split three by three gives pieces of 72 / 3 = 24 on each side.
  WritePng(dir_ / "balloon.png", 72, 72);
  auto pieces = ImageHandle::LoadDiv3x3(Path("balloon.png"));
  for (const auto& p : pieces) {
    ASSERT_TRUE(p);
    int w = 0, h = 0;
    ASSERT_TRUE(platform::GetImageSize(p->handle(), &w, &h));
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 24);
  }
}

}  // namespace
