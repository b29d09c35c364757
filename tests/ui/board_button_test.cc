// Board drags and resizes, and button clicks, driven through the frame's input record.
#include <gtest/gtest.h>

#include "client/ui/ui_board.h"
#include "client/ui/ui_button.h"
#include "tests/ui/ui_test_support.h"

namespace {

using ui_test::Mouse;

// A board laid out at (12, 12, 200, 150): right edge 212, bottom edge 162.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.width_ = 200;
    board_.height_ = 150;
    board_.Update();
  }
  // One frame of input with the mouse at (x, y) and the left button held for `frames`.
  InputState Frame(int x, int y, int frames) {
    InputState input = Mouse(x, y, frames);
    board_.ProcessInput(input);
    board_.Update();
    return input;
  }
  UIBoard board_;
};

TEST_F(BoardTest, MoveDragFollowsTheMouseAndTakesThePress) {
  InputState input = Frame(50, 50, 1);
  EXPECT_TRUE(board_.Moving());
  EXPECT_FALSE(board_.Resizing());
  EXPECT_EQ(input.left_down, 0);
  EXPECT_EQ(input.left_frames, 0);
  // The drag goes on wherever the mouse goes while the button stays down.
  input = Frame(900, -40, 2);
  EXPECT_EQ(board_.ScreenRect(), (UIRect{12 + 850, 12 - 90, 200, 150}));
  EXPECT_EQ(input.left_down, 0);
  Frame(900, -40, 0);
  EXPECT_FALSE(board_.Moving());
  // The offsets stay; a later drag starts from them.
  Frame(870, -70, 1);
  Frame(880, -70, 2);
  EXPECT_EQ(board_.offset_x_, 860);
  EXPECT_EQ(board_.offset_y_, -90);
}

TEST_F(BoardTest, PressRaisesTheBoardInsideOnly) {
  UISuper::SetStackingCounter(40);
  Frame(300, 300, 1);
  EXPECT_EQ(board_.z_order_, 0);
  Frame(300, 300, 0);
  Frame(212, 162, 1);  // the corner raises too
  EXPECT_EQ(board_.z_order_, 41);
}

TEST_F(BoardTest, CornerSquareResizesAndTheRestMoves) {
  struct Case {
    int x, y;
    bool moves, resizes;
  } cases[] = {
      {212, 162, false, true},   // bottom-right pixel
      {194, 144, false, true},   // R - 18, B - 18
      {193, 162, true, false},   // R - 19 on the bottom row
      {212, 143, true, false},   // just above the corner square
      {12, 12, true, false},     // top-left edge is inside
      {213, 162, false, false},  // outside
  };
  for (const auto& c : cases) {
    Frame(c.x, c.y, 0);
    Frame(c.x, c.y, 1);
    EXPECT_EQ(board_.Moving(), c.moves) << c.x << "," << c.y;
    EXPECT_EQ(board_.Resizing(), c.resizes) << c.x << "," << c.y;
  }
}

TEST_F(BoardTest, ResizeStaysWithinTheBounds) {
  Frame(212, 162, 1);
  Frame(100, 100, 2);  // far to the left and up: never below 100 x 100
  EXPECT_EQ(board_.ScreenRect().width, 100);
  EXPECT_EQ(board_.ScreenRect().height, 100);
  Frame(2000, 2000, 3);  // far right and down: stops at 800 x 800
  EXPECT_EQ(board_.ScreenRect().width, 800);
  EXPECT_EQ(board_.ScreenRect().height, 800);
  Frame(262, 172, 4);
  EXPECT_EQ(board_.ScreenRect().width, 250);
  EXPECT_EQ(board_.ScreenRect().height, 160);
}

TEST_F(BoardTest, MinimumAboveMaximum) {
  board_.min_width_ = 500;
  board_.max_width_ = 300;
  board_.min_height_ = 500;
  board_.max_height_ = 300;
  Frame(212, 162, 1);
  Frame(230, 170, 2);
  // The width ends at the minimum, the height at the maximum.
  EXPECT_EQ(board_.width_ + board_.offset_width_, 500);
  EXPECT_EQ(board_.height_ + board_.offset_height_, 300);
}

TEST_F(BoardTest, StretchedBoardBoundsTheRequestedWidth) {
  board_.docking_ = DOCKING_LEFT | DOCKING_RIGHT | DOCKING_TOP;
  board_.Update();  // laid out 776 wide, requested 200
  const UIRect r = board_.ScreenRect();
  Frame(r.Right(), r.Bottom(), 1);
  Frame(r.Right() + 500, r.Bottom(), 2);
  // 200 + 500 is within the bound of 800, although 776 + 500 is not.
  EXPECT_EQ(board_.offset_width_, 500);
  EXPECT_EQ(board_.ScreenRect().width, 1276);
}

TEST_F(BoardTest, PressOnAButtonInsideStillMovesTheBoard) {
  // Boards handle their children first; a button does not take the press.
  int clicks = 0;
  UIButton button;
  button.on_click_ = [&] { ++clicks; };
  button.Update();
  InputState input = Mouse(20, 20, 1);
  button.ProcessInput(input);
  board_.ProcessInput(input);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(board_.Moving());
}

TEST(ButtonTest, CallbackRunsOncePerPressAlsoOnTheEdge) {
  UIButton button;
  button.width_ = 80;
  button.height_ = 30;
  button.Update();  // (12, 12, 80, 30)
  int clicks = 0;
  button.on_click_ = [&] { ++clicks; };
  struct Step {
    int x, y, frames, clicks_after;
  } steps[] = {
      {92, 42, 1, 1},  // bottom-right edge, pressed
      {92, 42, 2, 1},  // held: no second call
      {92, 42, 0, 1},  // released
      {12, 12, 1, 2},  // top-left edge
      {93, 42, 1, 2},  // one pixel outside
      {50, 20, 3, 2},  // held from before
  };
  for (const auto& s : steps) {
    InputState input = Mouse(s.x, s.y, s.frames);
    button.ProcessInput(input);
    EXPECT_EQ(clicks, s.clicks_after) << s.x << "," << s.y << " frames " << s.frames;
    EXPECT_EQ(input.left_frames, s.frames);  // the press is not taken
  }
}

TEST(ButtonTest, WithoutCallbackAPressIsHarmless) {
  UIButton button;
  button.Update();
  InputState input = Mouse(20, 20, 1);
  button.ProcessInput(input);
  EXPECT_EQ(input.left_frames, 1);
}

}  // namespace
