// Board drags and resizes, and button clicks, driven through the frame's input record; boards
// with real children made by scripts for the order in which they handle their children.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/script/script_environment.h"
#include "client/script/ui_classes.h"
#include "client/ui/ui_board.h"
#include "client/ui/ui_button.h"
#include "client/ui/widget_binding.h"
#include "tests/support/ui/ui_test_support.h"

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

// A board at (12, 12, 200, 150) holding, as real children made by scripts, a nested board at
// (32, 32, 100, 100) and a button at (142, 32, 50, 30).
class BoardChildrenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<ScriptEnvironment>();
    ui_classes::InstallUIClasses(*env_, this);
    UISuper::SetStackingCounter(0);
    board_ = Widget<UIBoard>(
        "var board = new UI._Board; board.width = 200; board.height = 150;"
        "var inner = new UI._Board; inner.left = 20; inner.top = 20;"
        "board.addChild(inner); board");
    inner_ = Widget<UIBoard>("inner");
    button_ = Widget<UIButton>(
        "var button = new UI._Button; button.left = 130; button.top = 20; button.width = 50;"
        "button.height = 30; board.addChild(button); button");
    ASSERT_TRUE(board_ && inner_ && button_);
    button_->on_click_ = [this] { ++clicks_; };
    Frame(0, 0, 0);
    ASSERT_EQ(inner_->ScreenRect(), (UIRect{32, 32, 100, 100}));
    ASSERT_EQ(button_->ScreenRect(), (UIRect{142, 32, 50, 30}));
  }
  void TearDown() override {
    board_.reset();
    inner_.reset();
    button_.reset();
    env_.reset();
  }

  template <class W>
  std::shared_ptr<W> Widget(const std::string& source) {
    std::shared_ptr<UIBase> widget;
    env_->Execute(source, "test", [&](v8::Local<v8::Value> value, const std::string&) {
      widget = widget_binding::GetWidget(env_->isolate(), value);
    });
    return std::dynamic_pointer_cast<W>(widget);
  }

  // One frame on the board: input, then update.
  InputState Frame(int x, int y, int frames) {
    InputState input;
    env_->RunInContext([&](v8::Local<v8::Context>) {
      input = Mouse(x, y, frames);
      board_->ProcessInput(input);
      board_->Update();
    });
    return input;
  }

  std::unique_ptr<ScriptEnvironment> env_;
  std::shared_ptr<UIBoard> board_;
  std::shared_ptr<UIBoard> inner_;
  std::shared_ptr<UIButton> button_;
  int clicks_ = 0;
};

TEST_F(BoardChildrenTest, ANestedBoardTakesThePressBeforeItsParent) {
  InputState input = Frame(50, 50, 1);
  EXPECT_TRUE(inner_->Moving());
  EXPECT_FALSE(board_->Moving());  // the child cleared the press first
  EXPECT_EQ(input.left_frames, 0);
  Frame(60, 45, 2);
  EXPECT_EQ(inner_->ScreenRect(), (UIRect{42, 27, 100, 100}));
  EXPECT_EQ(board_->ScreenRect(), (UIRect{12, 12, 200, 150}));
}

TEST_F(BoardChildrenTest, PressOnAButtonChildClicksItAndMovesTheBoard) {
  // The button sees the press before the board takes it, and does not take it itself.
  Frame(150, 40, 1);
  EXPECT_EQ(clicks_, 1);
  EXPECT_TRUE(board_->Moving());
  EXPECT_FALSE(inner_->Moving());
  // The children move with the board.
  Frame(170, 60, 2);
  EXPECT_EQ(board_->ScreenRect(), (UIRect{32, 32, 200, 150}));
  EXPECT_EQ(inner_->ScreenRect(), (UIRect{52, 52, 100, 100}));
  EXPECT_EQ(button_->ScreenRect(), (UIRect{162, 52, 50, 30}));
  EXPECT_EQ(clicks_, 1);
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
