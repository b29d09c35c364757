// The chat box of the real client, typed into with xdotool: lines added with Shift+Enter make
// it grow upwards from its bottom edge, which stays 16 pixels above the window's bottom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/client/client_process.h"
#include "tests/support/client/png_pixels.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWidth = 800, kHeight = 600;  // the default window
// The chat box of an 800-pixel window spans x 240 ... 560; its bottom edge lies at 584.
constexpr int kBoxLeft = 240, kBoxRight = 560, kBoxBottom = kHeight - 16;

// A shot of the client's window, which has the default size.
PngPixels TakeShot(ClientProcess& client, const std::string& name) {
  PngPixels shot = client.WindowShot(name);
  EXPECT_TRUE(shot.width() == kWidth && shot.height() == kHeight) << name;
  return shot;
}

// The share of pixels in rows [top, bottom) between the box's sides that differ clearly
// between two shots.
double Changed(const PngPixels& a, const PngPixels& b, int top, int bottom) {
  int changed = 0, all = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = kBoxLeft + 10; x < kBoxRight - 10; ++x) {
      const Rgb p = a.At(x, y), q = b.At(x, y);
      const int most = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
      changed += most > 40 ? 1 : 0;
      ++all;
    }
  }
  return static_cast<double>(changed) / all;
}

TEST(ChatBox, FiveExtraRowsGrowItUpwardsFromItsBottomEdge) {
  ClientTree tree;
  VirtualDisplay display;
  ClientProcess client(tree, display);
  ASSERT_TRUE(EnterWorld(client)) << client.Log();
  // The name tip slides in, the camera settles: the shot to compare with is the first that
  // matches the three before it, half a second apart each, where the box is measured.
  PngPixels before = TakeShot(client, "chat_box_one_row");
  int still = 0;
  ASSERT_TRUE(WaitUntil(
      [&] {
        PngPixels again = TakeShot(client, "chat_box_one_row");
        const bool same = Changed(before, again, kBoxBottom - 150, kBoxBottom - 90) < 0.01 &&
                          Changed(before, again, kBoxBottom + 4, kHeight - 1) < 0.01;
        still = same ? still + 1 : 0;
        before = std::move(again);
        return still >= 3;
      },
      60s, 500ms))
      << "the window does not settle";

  // The chat box has the keyboard from the start: five line feeds. Each Return is held for a
  // few frames, but for fewer than the seven after which a held key repeats.
  display.Xdo({"keydown", "shift"});
  for (int i = 0; i < 5; ++i) {
    display.Xdo({"keydown", "Return"});
    std::this_thread::sleep_for(100ms);
    display.Xdo({"keyup", "Return"});
    std::this_thread::sleep_for(150ms);
  }
  display.Xdo({"keyup", "shift"});

  // Five rows of the UI font (15 pixels each) higher up, the box comes to cover what lay above
  // it; below its bottom edge the world still shows as before.
  double above = 0, below = 1;
  WaitUntil(
      [&] {
        const PngPixels after = TakeShot(client, "chat_box_six_rows");
        above = Changed(before, after, kBoxBottom - 150, kBoxBottom - 90);
        below = Changed(before, after, kBoxBottom + 4, kHeight - 1);
        return above > 0.5 && below < 0.1;
      },
      30s, 500ms);
  EXPECT_GT(above, 0.5);
  EXPECT_LT(below, 0.1);
  EXPECT_TRUE(client.Running());
}

}  // namespace
