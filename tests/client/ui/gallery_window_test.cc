// The widget gallery in a real window under real X input (xdotool): runs the gallery program
// from the runnable tree and checks its screenshot against the rectangles it laid out: the
// board's skin at its corners, the label's text within its measured width, the lists clipped
// to their rectangles (a list inside a list too), the thumb, the typed text.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tied_child.h"

namespace {

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};

// An RGBA image read from a PNG file.
class Picture {
 public:
  explicit Picture(const std::string& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded == nullptr) return;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (rgba == nullptr) return;
    width_ = rgba->w;
    height_ = rgba->h;
    pixels_.resize(size_t(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
      std::memcpy(&pixels_[size_t(y) * width_ * 4],
                  static_cast<uint8_t*>(rgba->pixels) + size_t(y) * rgba->pitch, width_ * 4);
    }
    SDL_FreeSurface(rgba);
  }
  bool ok() const { return width_ > 0; }
  Rgba At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const uint8_t* p = &pixels_[(size_t(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
};

bool Near(const Rgba& a, const Rgba& b, int tolerance = 4) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::string Show(const Rgba& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// A skin pixel drawn with additive blending onto black.
Rgba Additive(const Rgba& src) {
  return {src.r * src.a / 255, src.g * src.a / 255, src.b * src.a / 255, 255};
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  int right() const { return x + w; }
  int bottom() const { return y + h; }
};

class GalleryWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY") == nullptr) return;
    // Tied to this process, and ended at a limit: a gallery that hangs fails every case.
    const TiedRun run = RunTied(
        {.argv = {QQO_GALLERY_PROGRAM, QQO_TEST_OUTPUT_DIR}, .dir = QQO_RUN_DIR}, std::chrono::seconds(150),
        false);
    if (run.timed_out) std::fprintf(stderr, "the gallery ran past its limit and was killed\n");
    exit_code_ = run.ExitCode();
    std::ifstream in(std::string(QQO_TEST_OUTPUT_DIR) + "/gallery_facts.txt");
    std::string line;
    while (std::getline(in, line)) {
      const size_t space = line.find(' ');
      if (space != std::string::npos) facts_[line.substr(0, space)] = line.substr(space + 1);
    }
  }
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: window tests skipped";
    ASSERT_EQ(exit_code_, 0) << "the gallery failed";
    shot_ = std::make_unique<Picture>(std::string(QQO_TEST_OUTPUT_DIR) + "/gallery.png");
    ASSERT_TRUE(shot_->ok());
  }
  static Rect RectOf(const std::string& name) {
    Rect r;
    std::istringstream(facts_[name]) >> r.x >> r.y >> r.w >> r.h;
    return r;
  }
  static int Number(const std::string& name, int index = 0) {
    std::istringstream in(facts_[name]);
    int v = 0;
    for (int i = 0; i <= index; ++i) in >> v;
    return v;
  }
  static Picture Skin(const char* name) {
    return Picture(std::string(QQO_RUN_DIR) + "/resources/images/gui/" + name);
  }
  Rgba At(int x, int y) const { return shot_->At(x, y); }

  static inline int exit_code_ = -1;
  static inline std::map<std::string, std::string> facts_;
  std::unique_ptr<Picture> shot_;
};

TEST_F(GalleryWindowTest, RealInputReachedTheWidgets) {
  EXPECT_EQ(facts_["driver"], "0") << "xdotool failed";
  EXPECT_EQ(Number("button_clicks"), 1);
  EXPECT_EQ(Number("label_clicks"), 1);
  EXPECT_EQ(Number("list_scroll"), 40);  // two wheel notches of 20
  EXPECT_EQ(facts_["input_text"], "hello");
  // The board was dragged by (40, 30) from where its margins put it.
  const Rect board = RectOf("board");
  EXPECT_EQ(board.x, 80);
  EXPECT_EQ(board.y, 60);
  EXPECT_EQ(board.w, 520);
  EXPECT_EQ(board.h, 400);
  // Its children moved with it.
  EXPECT_EQ(RectOf("title").x, board.x + 12);
  EXPECT_EQ(RectOf("list").y, board.y + 40);
}

TEST_F(GalleryWindowTest, BoardSkinAtTheLaidOutRectangle) {
  const Picture skin = Skin("gui_board_bg.png");
  ASSERT_TRUE(skin.ok());
  const Rect b = RectOf("board");
  // Corners drawn unscaled, additively onto the black background; skin pixel -> screen pixel.
  struct Probe {
    int skin_x, skin_y, screen_x, screen_y;
  } probes[] = {
      {3, 3, b.x + 3, b.y + 3},  // top-left piece
      {8, 1, b.x + 8, b.y + 1},
      {24 + 20, 3, b.right() - 4, b.y + 3},               // top-right piece
      {3, 24 + 20, b.x + 3, b.bottom() - 4},              // bottom-left piece
      {24 + 20, 24 + 21, b.right() - 4, b.bottom() - 3},  // bottom-right piece
      {5, 24, b.x + 5, b.y + 200},                        // left edge: bottom-left row 0
      {24 + 0, 24 + 18, b.x + 300, b.bottom() - 6},       // bottom edge: column 0
      {24 + 0, 24 + 0, b.x + 300, b.bottom() - 30},       // centre: bottom-right (0, 0)
  };
  for (const auto& p : probes) {
    const Rgba expected = Additive(skin.At(p.skin_x, p.skin_y));
    EXPECT_TRUE(Near(At(p.screen_x, p.screen_y), expected))
        << "at " << p.screen_x << "," << p.screen_y << ": " << Show(At(p.screen_x, p.screen_y))
        << " expected " << Show(expected);
  }
  // Nothing outside the rectangle.
  for (auto [x, y] : {std::pair{b.x - 2, b.y + 100}, std::pair{b.right() + 1, b.y + 100},
                      std::pair{b.x + 100, b.y - 2}, std::pair{b.x + 100, b.bottom() + 1}}) {
    EXPECT_TRUE(Near(At(x, y), {0, 0, 0, 255})) << x << "," << y << " " << Show(At(x, y));
  }
}

TEST_F(GalleryWindowTest, LabelTextWithinItsMeasuredWidth) {
  const Rect t = RectOf("title");
  const int text_width = Number("title_text_width");
  ASSERT_GT(text_width, 40);
  const Rgba background{0x30, 0x40, 0x50, 255};
  int first = 10000, last = -1, yellow = 0;
  for (int y = t.y + 1; y < t.y + 17; ++y) {
    for (int x = t.x - 5; x < t.right() + 5; ++x) {
      const Rgba c = At(x, y);
      if (c.r > 150 && c.g > 150 && c.b < 110) {
        first = std::min(first, x);
        last = std::max(last, x);
        ++yellow;
      }
    }
  }
  EXPECT_GT(yellow, 30);
  EXPECT_GE(first, t.x);
  EXPECT_LE(first, t.x + 3);
  EXPECT_LT(last, t.x + text_width);
  EXPECT_GT(last, t.x + text_width - 8);
  // The background fills the label's rectangle, and only that.
  EXPECT_TRUE(Near(At(t.right() - 1, t.y + 8), background)) << Show(At(t.right() - 1, t.y + 8));
  EXPECT_TRUE(Near(At(t.x, t.bottom() - 1), background));
  EXPECT_FALSE(Near(At(t.right() + 1, t.y + 8), background));
  EXPECT_FALSE(Near(At(t.x + 10, t.bottom() + 1), background));
}

bool IsListItem(const Rgba& c) {
  return Near(c, {0xc0, 0xe0, 0xff, 255}, 6) || Near(c, {0xe0, 0xff, 0xc0, 255}, 6);
}

TEST_F(GalleryWindowTest, ListClipsItsItemsAndDrawsItsThumb) {
  const Rect l = RectOf("list");
  // Items fill the list to its edges, scrolled by 40: nothing above or below it. (The probe
  // column lies right of the item texts and left of the thumb.)
  const int px = l.x + 120;
  EXPECT_TRUE(IsListItem(At(px, l.y))) << Show(At(px, l.y));
  EXPECT_TRUE(IsListItem(At(px, l.bottom() - 1))) << Show(At(px, l.bottom() - 1));
  EXPECT_FALSE(IsListItem(At(px, l.y - 2))) << Show(At(px, l.y - 2));
  EXPECT_FALSE(IsListItem(At(px, l.bottom() + 1))) << Show(At(px, l.bottom() + 1));
  // The thumb: the button skin at (R - 22, Y + thumb_y, 16, thumb_height).
  const int thumb_y = Number("list_scroll", 2);
  const int thumb_h = Number("list_scroll", 3);
  ASSERT_GE(thumb_h, 24);
  const Picture skin = Skin("gui_button_base.png");
  const Rgba centre = skin.At(12, 12);
  ASSERT_EQ(centre.a, 255);
  const int tx = l.right() - 22;
  const int ty = l.y + thumb_y;
  EXPECT_TRUE(Near(At(tx + 8, ty + thumb_h / 2), centre)) << Show(At(tx + 8, ty + thumb_h / 2));
  EXPECT_FALSE(Near(At(tx + 8, ty + thumb_h + 3), centre));
}

TEST_F(GalleryWindowTest, AListInsideAListClipsToBoth) {
  const Rect outer = RectOf("outer");
  const Rect inner = RectOf("inner");
  const Rgba cyan{0, 255, 255, 255};
  const Rgba magenta{255, 0, 255, 255};
  // The inner list's tall items stop at its bottom edge.
  EXPECT_TRUE(Near(At(inner.x + 150, inner.bottom() - 2), cyan));
  EXPECT_FALSE(Near(At(inner.x + 150, inner.bottom() + 2), cyan))
      << Show(At(inner.x + 150, inner.bottom() + 2));
  // The outer list's later items stop at the outer bottom edge, after the inner list drew.
  EXPECT_TRUE(Near(At(outer.x + 30, outer.bottom() - 2), magenta));
  EXPECT_FALSE(Near(At(outer.x + 30, outer.bottom() + 2), magenta))
      << Show(At(outer.x + 30, outer.bottom() + 2));
}

TEST_F(GalleryWindowTest, TypedTextInTheInputBox) {
  const int x = Number("input", 0), y = Number("input", 1), w = Number("input", 2);
  const int tw = Number("input_text_width");
  ASSERT_GT(tw, 20);
  const int ox = x + 8, oy = y + 6;
  int dark_in = 0, dark_after = 0;
  for (int py = oy; py < oy + 15; ++py) {
    for (int px = ox; px < ox + tw; ++px) {
      const Rgba c = At(px, py);
      if (c.r < 90 && c.g < 90 && c.b < 90) ++dark_in;
    }
    for (int px = ox + tw + 4; px < x + w - 12; ++px) {
      const Rgba c = At(px, py);
      if (c.r < 90 && c.g < 90 && c.b < 90) ++dark_after;
    }
  }
  EXPECT_GT(dark_in, 20);
  EXPECT_EQ(dark_after, 0);
  // The caret right after the text, 2 pixels wide.
  EXPECT_LT(At(ox + tw, oy + 7).r, 60);
}

}  // namespace
