// The skin images made at build time: their sizes, that their stretched strips continue their
// corners, and how they look when drawn the way the client draws them (screenshot).
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/window.h"

namespace {

const std::string kImages = std::string(QQO_RUN_DIR) + "/resources/images/";

struct Sheet {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xRRGGBBAA
  uint32_t At(int x, int y) const { return px[y * w + x]; }
};

Sheet Read(const std::string& path) {
  Sheet sheet;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (loaded == nullptr) return sheet;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  sheet.w = s->w;
  sheet.h = s->h;
  for (int y = 0; y < s->h; ++y) {
    for (int x = 0; x < s->w; ++x) {
      const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
      sheet.px.push_back((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
    }
  }
  SDL_FreeSurface(s);
  return sheet;
}

struct SkinCase {
  const char* file;
  int width, height;
  int corner;  // 0: not a four-piece frame
};

const SkinCase kSkins[] = {
    {"gui/gui_board_bg.png", 48, 48, 24},
    {"gui/gui_button_base.png", 24, 24, 12},
    {"gui/gui_inputbox_input_bg.png", 24, 24, 12},
    {"gui/gui_inputbox_ime_bg.png", 24, 24, 12},
    {"gui/gui_name_tip_base.png", 24, 24, 12},
    {"gui/gui_inputbox_bg.png", 48, 48, 24},
    {"gui/gui_inputbox_tab_bg.png", 24, 24, 12},
    {"gui/gui_inputbox_tab_inactive_bg.png", 24, 24, 12},
    {"gui/gui_balloon_base.png", 72, 72, 0},
    {"gui/gui_inputbox_tab_script_icon.png", 16, 16, 0},
    {"loading.png", 145, 115, 0},
    {"icon.png", 32, 32, 0},
};

TEST(GuiSkinsTest, EveryImageHasItsSize) {
  for (const SkinCase& c : kSkins) {
    const Sheet sheet = Read(kImages + c.file);
    EXPECT_EQ(sheet.w, c.width) << c.file;
    EXPECT_EQ(sheet.h, c.height) << c.file;
  }
}

TEST(GuiSkinsTest, StretchedStripsOfFramesMatchTheStraightPartNextToThem) {
  for (const SkinCase& c : kSkins) {
    if (c.corner == 0) continue;
    const Sheet s = Read(kImages + c.file);
    ASSERT_EQ(s.w, 2 * c.corner) << c.file;
    const int k = c.corner;
    for (int i = 0; i < 2 * k; ++i) {
      // The top and bottom edges stretch column k; left and right edges row k.
      EXPECT_EQ(s.At(k, i), s.At(k + 1, i)) << c.file << " column, row " << i;
      EXPECT_EQ(s.At(i, k), s.At(i, k + 1)) << c.file << " row, column " << i;
    }
    // The inside is one colour and visible.
    EXPECT_EQ(s.At(k, k), s.At(k + 1, k + 1)) << c.file;
    EXPECT_GT(s.At(k, k) & 0xFF, 150u) << c.file;
    // The outermost corner pixel is (nearly) transparent: the corners are rounded.
    EXPECT_LT(s.At(0, 0) & 0xFF, 40u) << c.file;
  }
  // The balloon: its straight strips (first column of the top-right piece, first row of the
  // bottom-left piece, the bottom edge's first column) continue into the next pixel.
  const Sheet b = Read(kImages + "gui/gui_balloon_base.png");
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(b.At(48, i), b.At(49, i)) << "top edge " << i;
    EXPECT_EQ(b.At(48, 24 + i), b.At(49, 24 + i)) << "bottom edge " << i;
    EXPECT_EQ(b.At(i, 24), b.At(i, 25)) << "left edge " << i;
    EXPECT_EQ(b.At(48 + i, 24), b.At(48 + i, 25)) << "right edge " << i;
  }
  // The tail: opaque under the middle of the bottom edge, nothing at the bottom corners.
  EXPECT_GT(b.At(36, 50) & 0xFF, 200u);
  EXPECT_EQ(b.At(30, 66) & 0xFF, 0u);
  EXPECT_EQ(b.At(24, 60) & 0xFF, 0u);
}

// The client's four-piece frame, drawn with the kit.
void DrawFrame(const std::vector<int>& p, int c, int x, int y, int w, int h) {
  using namespace platform;
  const int r = x + w, b = y + h;
  DrawImage(x, y, p[0], true);
  DrawImage(r - c, y, p[1], true);
  DrawImage(x, b - c, p[2], true);
  DrawImage(r - c, b - c, p[3], true);
  DrawImageRegionStretched(x + c, y, r - c, y + c, 0, 0, 1, c, p[1], true);
  DrawImageRegionStretched(x + c, b - c, r - c, b, 0, 0, 1, c, p[3], true);
  DrawImageRegionStretched(x, y + c, x + c, b - c, 0, 0, c, 1, p[2], true);
  DrawImageRegionStretched(r - c, y + c, r, b - c, 0, 0, c, 1, p[3], true);
  DrawImageRegionStretched(x + c, y + c, r - c, b - c, 0, 0, 1, 1, p[3], true);
}

TEST(GuiSkinsTest, PreviewDrawnAsTheClientDrawsThem) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: window tests skipped";
  using namespace platform;
  GraphicsMode mode;
  mode.width = 640;
  mode.height = 400;
  mode.refresh_rate = 0;
  mode.hidden = true;
  ASSERT_EQ(Init(mode), 0);
  ASSERT_TRUE(RegisterFontFile(std::string(QQO_RUN_DIR) + "/resources/fonts/umeplus-p-gothic.ttf"));
  const int font = CreateFont(L"UmePlus P Gothic", 15, 1, FontType::kAntialiasing);
  ASSERT_GT(font, 0);
  auto div = [](const char* file, int n, int size) {
    return LoadImageGrid(kImages + file, n, n, size, size);
  };
  const auto board = div("gui/gui_board_bg.png", 2, 24);
  const auto button = div("gui/gui_button_base.png", 2, 12);
  const auto input = div("gui/gui_inputbox_input_bg.png", 2, 12);
  const auto ime = div("gui/gui_inputbox_ime_bg.png", 2, 12);
  const auto tip = div("gui/gui_name_tip_base.png", 2, 12);
  const auto chat = div("gui/gui_inputbox_bg.png", 2, 24);
  const auto tab = div("gui/gui_inputbox_tab_bg.png", 2, 12);
  const auto tab_off = div("gui/gui_inputbox_tab_inactive_bg.png", 2, 12);
  const auto balloon = div("gui/gui_balloon_base.png", 3, 24);
  const int icon = LoadImage(kImages + "gui/gui_inputbox_tab_script_icon.png");
  const auto loading = LoadImageGrid(kImages + "loading.png", 1, 5, 145, 23);
  for (const auto* v : {&board, &button, &input, &ime, &tip, &chat, &tab, &tab_off}) {
    ASSERT_EQ(v->size(), 4u);
  }
  ASSERT_EQ(balloon.size(), 9u);
  ASSERT_EQ(loading.size(), 5u);

  SetBackgroundColor(70, 96, 120);  // a dusky sky, like the world behind the boards
  ASSERT_EQ(Clear(), 0);
  // Left: the loading screen's colour with two frames of the animation.
  DrawRectangle(0, 0, 200, 400, Rgb(157, 212, 187), true);
  DrawImage(28, 20, loading[0], true);
  DrawImage(28, 50, loading[3], true);
  // Title-screen pieces: the text box, a button with its label.
  DrawFrame(input, 12, 20, 100, 160, 27);
  DrawText(28, 106, L"127.0.0.1", Rgb(0, 0, 0), font);
  DrawFrame(button, 12, 50, 150, 100, 32);
  DrawText(50 + (100 - GetTextWidth(L"接続", font)) / 2, 158, L"接続", Rgb(0, 0, 0), font);
  SetBlendMode(BlendMode::kInvertSource, 255);
  DrawFrame(input, 12, 20, 200, 160, 27);
  SetBlendMode(BlendMode::kNone, 255);
  DrawText(28, 206, L"console", Rgb(255, 255, 255), font);
  // Right: a board, drawn additively, with a list thumb.
  SetBlendMode(BlendMode::kAdd, 255);
  DrawFrame(board, 24, 220, 20, 200, 150);
  SetBlendMode(BlendMode::kNone, 255);
  DrawText(236, 36, L"カードのボード", Rgb(255, 255, 255), font);
  DrawFrame(button, 12, 398, 40, 16, 83);
  // A name tip and a balloon over it.
  const int X = 530, Y = 150;
  const int BL = X - 62, BT = Y - 40 - 24, BR = BL + 124, BB = Y;
  DrawImage(BL, BT, balloon[0], true);
  DrawImage(BR - 24, BT, balloon[2], true);
  DrawImage(BL, BB - 24, balloon[3], true);
  DrawImage(BR - 24, BB - 24, balloon[5], true);
  DrawImage(X - 12, BB - 24, balloon[4], true);
  DrawImage(X - 12, BB, balloon[7], true);
  DrawImageRegionStretched(BL + 24, BT, BR - 24, BT + 24, 0, 0, 1, 24, balloon[2], true);
  DrawImageRegionStretched(BL + 24, BB - 24, X - 12, BB, 0, 0, 1, 24, balloon[5], true);
  DrawImageRegionStretched(X + 12, BB - 24, BR - 24, BB, 0, 0, 1, 24, balloon[5], true);
  DrawImageRegionStretched(BL, BT + 24, BL + 24, BB - 24, 0, 0, 24, 1, balloon[3], true);
  DrawImageRegionStretched(BR - 24, BT + 24, BR, BB - 24, 0, 0, 24, 1, balloon[5], true);
  DrawImageRegionStretched(BL + 24, BT + 24, BR - 24, BB - 24, 0, 0, 1, 1, balloon[5], true);
  DrawText(BL + 12, BT + 12, L"こんにちは!", Rgb(34, 34, 34), font);
  const int tw = GetTextWidth(L"Guest", font);
  DrawFrame(tip, 12, X - tw / 2 - 50 + 44, Y - 40 - 39, tw + 12, 27);
  DrawText(X - tw / 2 - 50 + 44 + 6, Y - 40 - 39 + 6, L"Guest", Rgb(255, 255, 255), font);
  // The chat box with its tabs and the candidate window.
  SetBlendMode(BlendMode::kAdd, 255);
  DrawFrame(chat, 24, 220, 260, 400, 80);
  SetBlendMode(BlendMode::kNone, 255);
  DrawFrame(tab, 12, 241, 257, 58, 35);
  DrawFrame(tab_off, 12, 296, 257, 78, 35);
  DrawText(250, 264, L"chat", Rgb(0, 0, 0), font);
  DrawText(305, 264, L"notes", Rgb(0, 0, 0), font);
  SetBrightness(210, 47, 47);
  DrawFrame(tab, 12, 220 + 400 - 55, 257, 34, 35);
  SetBrightness(255, 255, 255);
  DrawImage(220 + 400 - 46, 267, icon, true);
  DrawFrame(input, 12, 228, 296, 384, 27);
  DrawFrame(ime, 12, 250, 340, 144, 51);
  DrawText(262, 352, L"日本語", Rgb(0, 0, 0), font);
  DrawText(262, 367, L"にほんご", Rgb(0, 0, 0), font);

  // The inside of a stretched frame is its skin's centre colour: the button's is opaque.
  const Sheet button_sheet = Read(kImages + "gui/gui_button_base.png");
  std::vector<uint8_t> centre = ReadScreenPixels(100, 166, 1, 1);
  ASSERT_EQ(centre.size(), 4u);
  const uint32_t want = button_sheet.At(12, 12);
  EXPECT_EQ(centre[0], want >> 24);
  EXPECT_EQ(centre[1], (want >> 16) & 255);
  EXPECT_EQ(centre[2], (want >> 8) & 255);
  // The additive board lightens the sky behind it.
  std::vector<uint8_t> inside = ReadScreenPixels(320, 120, 1, 1);
  EXPECT_GT(inside[2], 120);
  ASSERT_EQ(SaveScreenPng(std::string(QQO_TEST_OUTPUT_DIR) + "/skins_preview.png", 0, 0, 640, 400), 0);
  End();
}

}  // namespace
