// The per-frame input: held-frame counts, previous button flags, wheel, joypad values and the
// record copied from it.
#include "client/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window.h"
#include "tests/support/platform/sdl_events.h"

namespace {

class InputTest : public ::testing::Test {
 protected:
  // Input is used through static members, so without this reset the counts and previous flags from
  // an earlier test would carry into the first Apply of the next.
  void SetUp() override { Input::Reset(); }
};

// Each Apply with the key down adds one to key_frames, so the count gives 1, 2, 3, 4 over four
// calls. The first Apply with the key up sets it straight back to 0.
TEST_F(InputTest, AKeyHeldForNFramesCountsNThenDropsToZero) {
  InputSample sample;
  sample.keys[25] = 1;  // P
  for (int n = 1; n <= 4; ++n) {
    Input::Apply(sample);
    EXPECT_EQ(Input::key_frames[25], n);
  }
  sample.keys[25] = 0;
  Input::Apply(sample);
  EXPECT_EQ(Input::key_frames[25], 0);
  // A press lasting one refresh gives exactly one frame with count 1.
  sample.keys[28] = 1;
  Input::Apply(sample);
  EXPECT_EQ(Input::key_frames[28], 1);
  sample.keys[28] = 0;
  Input::Apply(sample);
  EXPECT_EQ(Input::key_frames[28], 0);
}

// Each Apply moves the current down flags into prev_*_down before taking the new ones. left_frames
// and right_frames count like key_frames, and wheel holds only the latest sample's value.
TEST_F(InputTest, ButtonsKeepTheirPreviousFlagsAndTheWheelIsPerRefresh) {
  InputSample sample;
  sample.mouse_x = 12;
  sample.mouse_y = 34;
  sample.mouse_buttons = platform::kMouseInputLeft | platform::kMouseInputMiddle;
  sample.wheel = -1;
  Input::Apply(sample);
  EXPECT_EQ(Input::mouse_x, 12);
  EXPECT_EQ(Input::mouse_y, 34);
  EXPECT_EQ(Input::left_down, 1);
  EXPECT_EQ(Input::right_down, 0);
  EXPECT_EQ(Input::middle_down, 1);
  // This is the first Apply after Reset, so prev_left_down is still 0 while left_frames is already
  // 1.
  EXPECT_EQ(Input::prev_left_down, 0);
  EXPECT_EQ(Input::left_frames, 1);
  EXPECT_EQ(Input::wheel, -1);
  sample.mouse_buttons = platform::kMouseInputRight;
  sample.wheel = 0;
  // In the second sample, left and middle are released and right is pressed. The prev flags show
  // the first sample, left_frames drops to 0 and right_frames starts at 1. Wheel 0 replaces -1
  // instead of adding to it.
  Input::Apply(sample);
  EXPECT_EQ(Input::prev_left_down, 1);
  EXPECT_EQ(Input::prev_middle_down, 1);
  EXPECT_EQ(Input::left_down, 0);
  EXPECT_EQ(Input::left_frames, 0);
  EXPECT_EQ(Input::right_frames, 1);
  EXPECT_EQ(Input::wheel, 0);
}

// joypad_count is left unset here, and every joypad field, axis, slider, hat and pad count reads
// 0.
TEST_F(InputTest, NoJoypadGivesZeroesEverywhere) {
  InputSample sample;
  sample.joypad.x = 1000;  // ignored without a joypad
  sample.joypad.pov[0] = 9000;
  Input::Apply(sample);
  EXPECT_EQ(Input::axis_x, 0);
  EXPECT_EQ(Input::slider0, 0);
  EXPECT_EQ(Input::pov_x, 0);
  EXPECT_EQ(Input::pov_y, 0);
  for (int32_t count : Input::pad_frames) EXPECT_EQ(count, 0);
}

TEST_F(InputTest, JoypadAxesSlidersAndHatDirections) {
  InputSample sample;
  sample.joypad_count = 1;
  sample.joypad.x = -500;
  sample.joypad.ry = 1000;
  sample.joypad.slider = {0, 65534};
  // Bits 0 and 4 of pad_word count in pad_frames[0] and pad_frames[4]. They stay set through the
  // six hat samples below, so both reach 6 while bit 1 stays 0.
  sample.pad_word = (1u << 0) | (1u << 4);
  const struct {
    int hat;
    double x, y;
  } hats[] = {{-1, 0, 0}, {0, 0, -1}, {9000, -1, 0}, {18000, 0, 1}, {27000, 1, 0}, {4599, -0.7071, -0.7071}};
  for (const auto& h : hats) {
    sample.joypad.pov[0] = h.hat;
    Input::Apply(sample);
    EXPECT_NEAR(Input::pov_x, h.x, 1e-3) << h.hat;
    EXPECT_NEAR(Input::pov_y, h.y, 1e-3) << h.hat;
  }
  // The axes scale by 1000, so -500 gives -0.5. A slider value s gives (32767 - s) / 32767, so 0
  // gives 1.0 and 65534 gives about -1.0.
  EXPECT_DOUBLE_EQ(Input::axis_x, -0.5);
  EXPECT_DOUBLE_EQ(Input::axis_ry, 1.0);
  EXPECT_DOUBLE_EQ(Input::slider0, 1.0);
  EXPECT_DOUBLE_EQ(Input::slider1, (32767 - 65534) / 32767.0);
  EXPECT_EQ(Input::pad_frames[0], 6);
  EXPECT_EQ(Input::pad_frames[4], 6);
  EXPECT_EQ(Input::pad_frames[1], 0);
}

TEST_F(InputTest, TheRecordCopiesInputAndChangingItLeavesInputAlone) {
  InputSample sample;
  sample.mouse_buttons = platform::kMouseInputLeft;
  sample.keys[15] = 1;
  // Bit 31, the top bit of the word, lands in pad_frames[31].
  sample.pad_word = 1u << 31;
  sample.wheel = 2;
  Input::Apply(sample);
  // The record holds copies, so zeroing its fields below leaves Input's own values as they were.
  InputState state = InputState::FromInput();
  EXPECT_EQ(state.left_down, 1);
  EXPECT_EQ(state.left_frames, 1);
  EXPECT_EQ(state.key_frames[15], 1);
  EXPECT_EQ(state.pad_frames[31], 1);
  EXPECT_EQ(state.wheel, 2);
  state.left_down = 0;
  state.left_frames = 0;
  EXPECT_EQ(Input::left_down, 1);
  EXPECT_EQ(Input::left_frames, 1);
  // A record built without FromInput starts with every count at zero.
  const InputState empty;
  EXPECT_EQ(empty.left_frames, 0);
  EXPECT_EQ(empty.key_frames[200], 0);
}

// Input::Update reads what the kit's message pump received from the window.
TEST_F(InputTest, UpdateReadsTheKitAfterThePump) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: window tests skipped";
  platform::GraphicsMode mode;
  mode.width = 200;
  mode.height = 150;
  mode.hidden = true;
  mode.refresh_rate = 0;
  ASSERT_EQ(platform::Init(mode), 0);
  sdl_events::Push(sdl_events::Key(SDL_KEYDOWN, SDL_SCANCODE_F5, SDLK_F5));
  sdl_events::Push(sdl_events::MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 77, 66));
  sdl_events::Push(sdl_events::Wheel(1));
  ASSERT_TRUE(platform::ProcessMessages());
  Input::Update();
  EXPECT_EQ(Input::key_frames[63], 1);  // F5
  EXPECT_EQ(Input::left_frames, 1);
  EXPECT_EQ(Input::mouse_x, 77);
  EXPECT_EQ(Input::mouse_y, 66);
  EXPECT_EQ(Input::wheel, 1);
  // This pump carries no new events, so F5 and the left button are still held and count 2. The
  // wheel, taken per refresh, returns to 0.
  ASSERT_TRUE(platform::ProcessMessages());
  Input::Update();
  EXPECT_EQ(Input::key_frames[63], 2);  // still held
  EXPECT_EQ(Input::left_frames, 2);
  EXPECT_EQ(Input::wheel, 0);
  platform::End();
}

}  // namespace
