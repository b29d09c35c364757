// Input through a real window: events pushed into SDL's queue for the unit-level cases, and
// real X input from xdotool (XTEST) typed and clicked into the window.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/input_device.h"
#include "platform/text_entry.h"
#include "tests/support/platform/sdl_events.h"
#include "tests/support/platform/window_fixture.h"
#include "tests/support/tied_child.h"

namespace platform::testing {
namespace {

using sdl_events::Editing;
using sdl_events::Key;
using sdl_events::MouseButton;
using sdl_events::MouseMotion;
using sdl_events::Push;
using sdl_events::PushTap;
using sdl_events::Text;
using sdl_events::Wheel;

using InputDeviceTest = WindowTest;

// PushTap queues both the press and the release of P before a single pump, so the key array must
// still report P as down for that pump and show the release only on the next one; left shift is
// pushed without a release to show that a held key stays down across pumps.
TEST_F(InputDeviceTest, AKeyTappedBetweenTwoPumpsReadsDownOnceThenUp) {
  // This pump drains anything already queued, so only the events pushed below reach the key state
  // that is read.
  ProcessMessages();
  PushTap(SDL_SCANCODE_P, SDLK_p);
  Push(Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT));
  ASSERT_TRUE(ProcessMessages());
  KeyStateArray keys{};
  GetKeyboardState(&keys);
  EXPECT_EQ(keys[key::kP], 1);
  EXPECT_EQ(keys[key::kLeftShift], 1);
  EXPECT_EQ(keys[key::kReturn], 0);
  // This pump has no new events; it is what turns P's queued release into 0 while shift keeps
  // reading 1.
  ProcessMessages();
  GetKeyboardState(&keys);
  EXPECT_EQ(keys[key::kP], 0);           // released in the previous pump
  EXPECT_EQ(keys[key::kLeftShift], 1);  // still held
  Push(Key(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT));
  ProcessMessages();
  EXPECT_FALSE(IsKeyDown(key::kLeftShift));
}

TEST_F(InputDeviceTest, MouseButtonsPositionAndWheel) {
  ProcessMessages();
  // This discards any wheel total gathered before the test, so the -2 below comes only from the
  // two pushed notches.
  TakeMouseWheel();
  Push(MouseMotion(123, 45));
  // The button event carries its own position, (124, 46), so the position read back follows this
  // latest event and not the motion to (123, 45).
  Push(MouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 124, 46));
  Push(Wheel(-1));
  Push(Wheel(-1));
  ProcessMessages();
  int x = 0, y = 0;
  GetMousePosition(&x, &y);
  EXPECT_EQ(x, 124);
  EXPECT_EQ(y, 46);
  EXPECT_EQ(GetMouseButtons(), kMouseInputRight);
  // The two notches of -1 add up to -2, and taking the total resets it, as the next line checks.
  EXPECT_EQ(TakeMouseWheel(), -2);
  EXPECT_EQ(TakeMouseWheel(), 0);  // read and reset
  Push(MouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT));
  ProcessMessages();
  EXPECT_EQ(GetMouseButtons(), 0);
  // No joypad under the virtual display.
  EXPECT_EQ(GetJoypadCount(), 0);
  EXPECT_EQ(GetJoypadButtons(0), 0u);
  JoypadState pad;
  // The call fails with no pad, yet pad.pov[0] is still expected to read -1.
  EXPECT_FALSE(GetJoypadState(0, &pad));
  EXPECT_EQ(pad.pov[0], -1);
}

// Entry b is the 5-character numeric entry; a takes up to 400 characters and gets all the input
// until b is made active.
TEST_F(InputDeviceTest, OnlyTheActiveKeyInputTakesTextAndEnterCompletesIt) {
  const int a = CreateTextEntry(400, false, false, false);
  const int b = CreateTextEntry(5, true, false, true);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(SetActiveTextEntry(a), 0);
  EXPECT_EQ(GetActiveTextEntry(), a);
  Push(Text("ab"));
  Push(Text("日本"));
  PushTap(SDL_SCANCODE_LEFT, SDLK_LEFT);
  PushTap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
  ProcessMessages();
  // "ab" then "日本" gives "ab日本" with the cursor at 4; Left moves it to 3 and Backspace removes the
  // character before it, 日, leaving "ab本" with the cursor at 2. Each CJK character counts as one
  // position.
  EXPECT_EQ(GetTextEntryText(a), L"ab本");
  EXPECT_EQ(GetTextEntryCursor(a), 2);
  EXPECT_EQ(GetTextEntryText(b), L"");
  EXPECT_EQ(GetTextEntryStatus(a), 0);
  PushTap(SDL_SCANCODE_RETURN, SDLK_RETURN);
  Push(Text("x"));  // after completion nothing more is taken
  ProcessMessages();
  // Return sets status 1, and the "x" pushed after it is dropped because a completed entry takes
  // no more text.
  EXPECT_EQ(GetTextEntryStatus(a), 1);
  EXPECT_EQ(GetTextEntryText(a), L"ab本");
  // Activating again restarts it.
  SetActiveTextEntry(a);
  EXPECT_EQ(GetTextEntryStatus(a), 0);
  // The numeric input of 5 characters refuses letters, cuts at its limit, and Escape cancels it.
  SetActiveTextEntry(b);
  // The letter a is refused and digits are taken only up to the limit of 5, so this gives "12345".
  Push(Text("1a2345678"));
  ProcessMessages();
  EXPECT_EQ(GetTextEntryText(b), L"12345");
  PushTap(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  ProcessMessages();
  // Escape gives status 2, which is distinct from the 1 that Return gives.
  EXPECT_EQ(GetTextEntryStatus(b), 2);
  EXPECT_EQ(SetTextEntryText(b, L"99999999"), 0);
  // Setting text by call is cut at the same limit: eight nines become "99999".
  EXPECT_EQ(GetTextEntryText(b), L"99999");
  SetActiveTextEntry(-1);
  EXPECT_EQ(GetActiveTextEntry(), -1);
  DeleteTextEntry(a);
  DeleteTextEntry(b);
  // A deleted entry reports status -1.
  EXPECT_EQ(GetTextEntryStatus(a), -1);
}

TEST_F(InputDeviceTest, SelectionClipboardAndCursorKeys) {
  const int k = CreateTextEntry(400, false, false, false);
  SetActiveTextEntry(k);
  SetTextEntryText(k, L"hello world");
  EXPECT_EQ(GetTextEntryCursor(k), 11);
  PushTap(SDL_SCANCODE_HOME, SDLK_HOME);
  for (int i = 0; i < 5; ++i) PushTap(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LSHIFT);
  PushTap(SDL_SCANCODE_X, SDLK_x, KMOD_LCTRL);  // cut "hello"
  PushTap(SDL_SCANCODE_END, SDLK_END);
  PushTap(SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL);  // paste at the end
  ProcessMessages();
  // Home and five Shift+Right select "hello", Ctrl+X cuts it to leave " world", and Ctrl+V after
  // End appends it, giving " worldhello".
  EXPECT_EQ(GetTextEntryText(k), L" worldhello");
  SetTextEntryCursor(k, 3);
  SetTextEntrySelection(k, 0, 3);
  int s = 0, e = 0;
  GetTextEntrySelection(k, &s, &e);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 3);
  Push(Text("W"));  // typing replaces the selection
  ProcessMessages();
  // The selection 0..3 covers " wo", so typing W replaces it: " worldhello" becomes "Wrldhello".
  EXPECT_EQ(GetTextEntryText(k), L"Wrldhello");
  SetTextEntrySelection(k, -1, -1);
  GetTextEntrySelection(k, &s, &e);
  EXPECT_EQ(s, -1);
  DeleteTextEntry(k);
}

// The editing event carries the composition text and its second clause (position 2, length 2);
// while the composition is open, Backspace must not reach the entry, which stays empty.
TEST_F(InputDeviceTest, TheImeCompositionIsShownUntilItIsCommitted) {
  const int k = CreateTextEntry(400, false, false, false);
  SetActiveTextEntry(k);
  SetImeEnabled(true);
  Push(Editing("にほんご", 2, 2));
  PushTap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);  // belongs to the IME while it composes
  ProcessMessages();
  ImeComposition c;
  ASSERT_TRUE(GetImeComposition(&c));
  EXPECT_EQ(c.text, L"にほんご");
  ASSERT_EQ(c.clauses.size(), 2u);
  EXPECT_EQ(c.clauses[1].position, 2);
  EXPECT_EQ(c.clauses[1].length, 2);
  EXPECT_EQ(c.selected_clause, 1);
  EXPECT_EQ(GetTextEntryText(k), L"");
  Push(Text("日本語"));
  ProcessMessages();
  // Committed text ends the composition and is inserted into the entry.
  EXPECT_FALSE(GetImeComposition(&c));
  EXPECT_EQ(GetTextEntryText(k), L"日本語");
  SetActiveTextEntry(-1);
  DeleteTextEntry(k);
}

// Real input: xdotool moves the X pointer, clicks and types through XTEST into the window.
class RealInputTest : public WindowTest {
 protected:
  // The window title is the name that xdotool searches for below.
  static void SetUpTestSuite() { OpenWindow(false, "kit xdotool test"); }
};

TEST_F(RealInputTest, XdotoolTypesIntoTheActiveKeyInputAndClicksTheWindow) {
  ASSERT_EQ(std::system("command -v xdotool >/dev/null"), 0) << "xdotool is not installed";
  const int k = CreateTextEntry(400, false, false, false);
  SetActiveTextEntry(k);
  // Pumping and flipping a few times gives the window time to map before xdotool searches for it.
  for (int i = 0; i < 10; ++i) {  // let the window map
    ProcessMessages();
    Flip();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // -1 means the driver thread has not finished; it is replaced by the exit status of the shell
  // command.
  std::atomic<int> result{-1};
  std::thread driver([&result] {
    // Tied to this process; the shell's own limit ends the xdotool it waits on.
    const TiedRun run = RunTied(
        {.argv = {"timeout", "30", "sh", "-c",
                  "w=$(xdotool search --sync --name \"kit xdotool test\" | head -n1) && "
                  "xdotool mousemove --window $w 30 40 && xdotool windowfocus $w && sleep 0.3 && "
                  "xdotool click 1 && xdotool type --delay 30 \"hello\" && xdotool key Return"}},
        std::chrono::seconds(40), false);
    // A run with no status is counted as a failure (1).
    result = run.status ? *run.status : 1;
  });
  bool saw_click = false, saw_h = false;
  int click_x = -1, click_y = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  // Polling is needed because the click and the H press are released again before the loop ends,
  // so each pump samples the button and key state and the flags keep what was seen.
  while (std::chrono::steady_clock::now() < deadline) {
    ProcessMessages();
    if (GetMouseButtons() & kMouseInputLeft) {
      saw_click = true;
      GetMousePosition(&click_x, &click_y);
    }
    if (IsKeyDown(key::kH)) saw_h = true;
    // The loop stops only when the driver has finished and Return has completed the entry.
    if (result.load() != -1 && GetTextEntryStatus(k) == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  driver.join();
  ProcessMessages();
  EXPECT_EQ(result.load(), 0) << "xdotool failed";
  EXPECT_TRUE(saw_click);
  // The expected position is the point that xdotool moved to relative to the window, (30, 40).
  EXPECT_EQ(click_x, 30);
  EXPECT_EQ(click_y, 40);
  EXPECT_TRUE(saw_h) << "the H key was never seen down";
  EXPECT_EQ(GetTextEntryText(k), L"hello");
  EXPECT_EQ(GetTextEntryStatus(k), 1);
  DeleteTextEntry(k);
}

}  // namespace
}  // namespace platform::testing
