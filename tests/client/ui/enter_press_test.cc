// One press of Enter in a text input hands over one line, however the presses fall between the
// frames: the window's real message pump, the per-frame input refresh and the text input's
// update, with the key events of slow frames (a release and the next press between two
// refreshes, an Enter held down over several frames with the keyboard's repeats).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/input.h"
#include "client/ui/text_input.h"
#include "platform/window.h"
#include "tests/support/platform/sdl_events.h"
#include "tests/support/ui/ui_test_support.h"

namespace {

SDL_Event Return(Uint32 type, bool repeat = false) {
  SDL_Event e = sdl_events::Key(type, SDL_SCANCODE_RETURN, SDLK_RETURN);
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

class EnterPressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY: window tests skipped";
    platform::GraphicsMode mode;
    mode.width = 200;
    mode.height = 150;
    mode.hidden = true;
    mode.refresh_rate = 0;
    ASSERT_EQ(platform::Init(mode), 0);
    opened_ = true;
    ASSERT_TRUE(ui_test::RegisterFont());
    Input::Reset();
    input_ = std::make_unique<TextInput>();
    input_->enter_callback_ = [this](const std::string& line) {
      lines_.push_back(line);
      return true;
    };
    input_->Activate();
  }
  void TearDown() override {
    input_.reset();
    if (opened_) platform::End();
  }

  // One frame: the events that came since the last one, the pump, the refresh, the update.
  void Frame(const std::vector<SDL_Event>& events) {
    for (const SDL_Event& e : events) sdl_events::Push(e);
    ASSERT_TRUE(platform::ProcessMessages());
    Input::Update();
    InputState state = InputState::FromInput();
    input_->Update(state);
  }

  bool opened_ = false;
  std::unique_ptr<TextInput> input_;
  std::vector<std::string> lines_;
};

TEST_F(EnterPressTest, EachPressGivesOneLineHoweverTheFramesFall) {
  // Typed and pressed between two frames; the key is still down at the refresh.
  Frame({sdl_events::Text("one"), Return(SDL_KEYDOWN)});
  // A slow frame: the release, the next line and the next press all fall before the next
  // refresh, which sees the key down again.
  Frame({Return(SDL_KEYUP), sdl_events::Text("two"), Return(SDL_KEYDOWN)});
  // And once more, released again before the refresh.
  Frame({Return(SDL_KEYUP), sdl_events::Text("three"), Return(SDL_KEYDOWN), Return(SDL_KEYUP)});
  Frame({});
  // Held over several frames with the keyboard's repeats: still one line.
  Frame({sdl_events::Text("four"), Return(SDL_KEYDOWN)});
  for (int i = 0; i < 3; ++i) Frame({Return(SDL_KEYDOWN, true), Return(SDL_KEYDOWN, true)});
  Frame({Return(SDL_KEYUP)});
  Frame({});
  EXPECT_EQ(lines_, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(input_->GetText(), L"");
  // The input takes typing again.
  Frame({sdl_events::Text("five")});
  EXPECT_EQ(input_->GetText(), L"five");
}

}  // namespace
