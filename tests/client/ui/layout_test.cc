// Layout by margins and docking, hit edges and the stacking counter.
#include <gtest/gtest.h>

#include "client/ui/ui_group.h"
#include "client/ui/ui_super.h"

namespace {

// One row of the docking table: the parent rect, the placement laid out inside it, and the rect
// LayOutRect must return.
struct LayoutCase {
  const char* name;
  UIRect parent;
  UIPlacement placement;
  UIRect expected;
};

// Sets only the docking bits; every other field keeps UIPlacement's defaults, which the table
// shows as 12-pixel margins and a 100 x 100 size.
UIPlacement Defaults(int32_t docking) {
  UIPlacement p;
  p.docking = docking;
  return p;
}

// Like Defaults but with an explicit size, used where centring needs a size other than 100.
UIPlacement Sized(int32_t docking, int32_t w, int32_t h) {
  UIPlacement p = Defaults(docking);
  p.width = w;
  p.height = h;
  return p;
}

// The 800 x 600 parent that matches the screen a widget lays out against when no window exists.
const UIRect kScreen{0, 0, 800, 600};

TEST(LayoutTest, DockingTable) {
  // Left 500 plus right 400 exceeds the 800-pixel parent, so stretching gives a width of 800 - 500
  // - 400 = -100 with x at the left margin, 500.
  UIPlacement wide_margins = Defaults(DOCKING_LEFT | DOCKING_RIGHT);
  wide_margins.left = 500;
  wide_margins.right = 400;
  const LayoutCase cases[] = {
      {"defaults", kScreen, Defaults(3), {12, 12, 100, 100}},
      {"docking 0 is placed as 3", kScreen, Defaults(0), {12, 12, 100, 100}},
      {"left alone does not stretch", kScreen, Defaults(DOCKING_LEFT), {12, 12, 100, 100}},
      {"top alone does not stretch", kScreen, Defaults(DOCKING_TOP), {12, 12, 100, 100}},
      {"right and bottom anchor", kScreen, Defaults(12), {688, 488, 100, 100}},
      {"left and right stretch", kScreen, Defaults(6), {12, 12, 776, 100}},
      {"top and bottom stretch", kScreen, Defaults(9), {12, 12, 100, 576}},
      {"both centring bits", {0, 0, 101, 101}, Sized(48, 50, 50), {25, 25, 50, 50}},
      {"centre wins over right",
       kScreen,
       Sized(DOCKING_CENTER_X | DOCKING_RIGHT, 100, 100),
       {350, 12, 100, 100}},
      {"stretched width centred",
       kScreen,
       Sized(DOCKING_CENTER_X | DOCKING_LEFT | DOCKING_RIGHT, 100, 100),
       {12, 12, 776, 100}},
      {"centre y over bottom",
       kScreen,
       Sized(DOCKING_CENTER_Y | DOCKING_BOTTOM, 100, 100),
       {12, 250, 100, 100}},
      {"offset parent", {30, 40, 200, 100}, Defaults(12), {118, 28, 100, 100}},
      // Margins wider than the parent give a negative width, centred by halving each operand:
      // 800 / 2 - (-100) / 2 = 450.
      {"no clamping", kScreen, wide_margins, {500, 12, -100, 100}},
      // Each operand is halved on its own: 10 / 2 - 5 / 2 = 3, where halving the difference
      // (10 - 5) / 2 would give 2.
      {"halves each operand, x", {0, 0, 10, 10}, Sized(DOCKING_CENTER_X, 5, 5), {3, 12, 5, 5}},
      {"halves each operand, y", {0, 0, 10, 10}, Sized(DOCKING_CENTER_Y, 5, 5), {12, 3, 5, 5}},
      {"halves each operand inside an offset parent",
       {30, 40, 10, 10},
       Sized(DOCKING_CENTER_X | DOCKING_CENTER_Y, 5, 5),
       {33, 43, 5, 5}},
      // A negative odd operand truncates toward zero: 11 / 2 - (-5) / 2 = 5 + 2 = 7, where
      // rounding down would give 5 + 3 = 8, and so would halving the difference (16 / 2).
      {"negative operand truncates toward zero",
       {0, 0, 11, 11},
       Sized(DOCKING_CENTER_X | DOCKING_CENTER_Y, -5, -5),
       {7, 7, -5, -5}},
      {"unknown bits ignored", kScreen, Defaults(3 | 64 | 1024), {12, 12, 100, 100}},
  };
  // The case name is streamed so that a failing row can be told apart from the others in the loop.
  for (const auto& c : cases) {
    EXPECT_EQ(LayOutRect(c.parent, c.placement), c.expected) << c.name;
  }
  // The centred negative-width case of the table above.
  EXPECT_EQ(DockedX(kScreen, Sized(DOCKING_CENTER_X, -100, 0), -100), 450);
}

// Half truncates like C++ integer division: -51 gives -25, not -26, and -1 gives 0.
TEST(LayoutTest, HalvingTruncatesTowardZero) {
  EXPECT_EQ(Half(-51), -25);
  EXPECT_EQ(Half(51), 25);
  EXPECT_EQ(Half(-1), 0);
}

// The width 800 - 2 x INT32_MAX is worked out in 64 bits and then narrowed, so the expected value
// is the wrapped 32-bit result. The x stays at the left margin because the parent starts at 0.
TEST(LayoutTest, ExtremeMarginsWrapInsteadOfOverflowing) {
  UIPlacement p = Defaults(DOCKING_LEFT | DOCKING_RIGHT);
  p.left = INT32_MAX;
  p.right = INT32_MAX;
  const UIRect r = LayOutRect(kScreen, p);
  EXPECT_EQ(r.width, static_cast<int32_t>(800 - 2 * int64_t{INT32_MAX}));
  EXPECT_EQ(r.x, INT32_MAX);
}

// Both edges count as inside: x from 10 to 10 + 30 = 40 and y from 20 to 20 + 40 = 60. So 41 and
// 61 fall outside, as do 9 and 19.
TEST(LayoutTest, HitTestCountsBothEdges) {
  const UIRect r{10, 20, 30, 40};
  struct Point {
    int32_t x, y;
    bool inside;
  } points[] = {{10, 20, true},  {40, 60, true},  {40, 20, true},  {10, 60, true}, {9, 20, false},
                {41, 30, false}, {20, 19, false}, {20, 61, false}, {25, 40, true}};
  for (const auto& p : points) {
    EXPECT_EQ(r.Contains(p.x, p.y), p.inside) << p.x << "," << p.y;
  }
  // A negative size holds no point.
  EXPECT_FALSE((UIRect{10, 10, -5, -5}).Contains(8, 8));
}

// Each ScreenRect field is the laid-out value plus its offset: 12 + 5 = 17, 12 - 3 = 9, 100 + 10 =
// 110 and 100 + 20 = 120.
TEST(LayoutTest, ScreenRectAddsTheOffsets) {
  UIGroup g;
  g.UpdatePosition();  // 800 x 600 screen before any window exists
  EXPECT_EQ(g.LaidOutRect(), (UIRect{12, 12, 100, 100}));
  g.offset_x_ = 5;
  g.offset_y_ = -3;
  g.offset_width_ = 10;
  g.offset_height_ = 20;
  EXPECT_EQ(g.ScreenRect(), (UIRect{17, 9, 110, 120}));
  // The offsets take no part in the widget's own layout.
  g.UpdatePosition();
  EXPECT_EQ(g.LaidOutRect(), (UIRect{12, 12, 100, 100}));
}

// Writing width_ leaves rect_width_ at its old value; only Update lays the widget out again.
TEST(LayoutTest, NewSizeTakesEffectAtTheNextUpdate) {
  UIGroup g;
  g.Update();
  g.width_ = 300;
  EXPECT_EQ(g.rect_width_, 100);
  g.Update();
  EXPECT_EQ(g.rect_width_, 300);
}

// The stacking counter is reset first because it is shared through UISuper rather than held per
// widget. Each BringToFront stores the counter plus one as the widget's z_order_, so raising a
// again gives 3, not its old 1.
TEST(LayoutTest, StackingStampsCountFromTheCounter) {
  UISuper::SetStackingCounter(0);
  UIGroup a, b;
  a.BringToFront();
  EXPECT_EQ(a.z_order_, 1);
  b.BringToFront();
  EXPECT_EQ(b.z_order_, 2);
  a.BringToFront();
  EXPECT_EQ(a.z_order_, 3);
  EXPECT_EQ(UISuper::StackingCounter(), 3);
  EXPECT_EQ(UISuper::NextStackingStamp(), 4);
}

}  // namespace
