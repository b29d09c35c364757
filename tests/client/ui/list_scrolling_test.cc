// The scrolling maths of lists: how far they scroll, the thumb, and thumb drags, for every
// size a script can set.
#include "client/ui/list_scrolling.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ListScrollingTest, ThreeItemsOfFortyInAListOfHundred) {
  EXPECT_EQ(ListScrollMax(120, 100), 20);
  EXPECT_EQ(ComputeListThumb(120, 100, 0, 20), (ListThumb{83, 0}));
  // At the end of the track: 20 / 20 x (100 - 83).
  EXPECT_EQ(ComputeListThumb(120, 100, 20, 20), (ListThumb{83, 17}));
  EXPECT_EQ(ComputeListThumb(120, 100, 10, 20), (ListThumb{83, 8}));
}

TEST(ListScrollingTest, ThumbIsAtLeastTwentyFour) {
  struct Case {
    int64_t content;
    int32_t visible, scroll;
    ListThumb thumb;
  } cases[] = {
      {10000, 100, 0, {24, 0}},
      // A list with no visible height still shows the smallest thumb, and the track it moves
      // along (visible height - 24) runs upwards: 60 / 120 x (0 - 24).
      {120, 0, 60, {24, -12}},
      {30, -10, 40, {24, -34}},      // 100 / 30 = 3, raised to 24
      {-50, -100, 0, {24, 0}},       // 10000 / -50 = -200, raised to 24
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeListThumb(c.content, c.visible, c.scroll, ListScrollMax(c.content, c.visible)),
              c.thumb)
        << c.content << " in " << c.visible;
  }
  // Content of height 0 above a negative visible height would divide by zero: no thumb.
  EXPECT_EQ(ComputeListThumb(0, -10, 0, 10), (ListThumb{0, 0}));
}

TEST(ListScrollingTest, NoThumbWhenEverythingFits) {
  EXPECT_EQ(ListScrollMax(100, 100), 0);
  EXPECT_EQ(ComputeListThumb(100, 100, 0, 0), (ListThumb{0, 0}));
  EXPECT_EQ(ComputeListThumb(0, 100, 0, 0), (ListThumb{0, 0}));
}

// No size divides by zero or overflows: empty lists, zero and negative heights, huge values.
TEST(ListScrollingTest, NoDivisionByZeroForAnySize) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int64_t content;
    int32_t visible;
  } cases[] = {{0, 0},      {0, -10}, {10, 0},   {10, -10},
               {-50, -100}, {1, 1},   {kMax, 1}, {int64_t{kMax} * 4, kMax},
               {5, kMin},   {0, kMin}};
  for (const auto& c : cases) {
    const int32_t scroll_max = ListScrollMax(c.content, c.visible);
    EXPECT_GE(scroll_max, 0);
    const ListThumb thumb = ComputeListThumb(c.content, c.visible, scroll_max, scroll_max);
    EXPECT_GE(thumb.height, 0) << c.content << " in " << c.visible;
    for (int64_t top : {int64_t{0}, int64_t{-5}, int64_t{kMax}, int64_t{kMin}}) {
      const int32_t s = ScrollFromThumbDrag(top, c.visible, thumb.height, scroll_max);
      EXPECT_GE(s, 0);
      EXPECT_LE(s, scroll_max);
    }
  }
}

TEST(ListScrollingTest, ThumbDragFollowsTheTrack) {
  // Track 100 - 83 = 17 pixels over a scroll of 20.
  EXPECT_EQ(ScrollFromThumbDrag(0, 100, 83, 20), 0);
  EXPECT_EQ(ScrollFromThumbDrag(17, 100, 83, 20), 20);
  EXPECT_EQ(ScrollFromThumbDrag(8, 100, 83, 20), 9);  // 8 / 17 x 20 = 9.4
  EXPECT_EQ(ScrollFromThumbDrag(-30, 100, 83, 20), 0);
  EXPECT_EQ(ScrollFromThumbDrag(300, 100, 83, 20), 20);
}

TEST(ListScrollingTest, TrackWithoutFreeLengthGivesZero) {
  // A list no taller than its thumb: 30 pixels high, thumb 30 or more.
  EXPECT_EQ(ScrollFromThumbDrag(10, 30, 30, 500), 0);
  EXPECT_EQ(ScrollFromThumbDrag(10, 20, 24, 500), 0);
}

TEST(ListScrollingTest, ClampKeepsTheScrollInRange) {
  EXPECT_EQ(ClampScroll(-20, 50), 0);
  EXPECT_EQ(ClampScroll(70, 50), 50);
  EXPECT_EQ(ClampScroll(30, 50), 30);
  EXPECT_EQ(ClampScroll(30, -1), 0);
}

}  // namespace
