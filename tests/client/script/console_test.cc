// The chat box without a window: the console tab runs CoffeeScript and JavaScript lines in
// the console card, card tabs hand lines to their cards, and the box takes and gives up the
// keyboard, moves and widens as the mouse and the keys say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/script/input_box.h"
#include "client/script/script_environment.h"
#include "client/ui/shared_font.h"
#include "common/unicode.h"
#include "platform/font.h"
#include "platform/text_entry.h"
#include "tests/client/script/card_test_support.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;

class ConsoleTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    platform::RegisterFontFile(std::string("/usr/share/fonts/truetype/umeplus/umeplus-p-gothic.ttf"));
  }
  void TearDown() override {
    box_.reset();
    CardsTest::TearDown();
  }

  void MakeBox() {
    box_ = std::make_unique<InputBox>(accessor_);
    box_->RebuildTabs();
  }

  // The console's message after running a line on the console tab.
  std::string Console(const std::string& line) {
    box_->SelectTab(-1);
    EXPECT_TRUE(box_->OnEnter(line));
    // The line runs on the console card's thread; its result comes with the next frame's tasks.
    Settle();
    return unicode::Utf16ToUtf8(box_->console_tab().message);
  }

  // One frame of the box with a fresh record; returns the record after the box.
  InputState Frame(const std::function<void(InputState&)>& press = nullptr) {
    InputState input = InputState::FromInput();
    if (press) press(input);
    box_->Update(input);
    return input;
  }

  std::unique_ptr<InputBox> box_;
};

TEST_F(ConsoleTest, ConsoleRunsCoffeeScriptAndJavaScriptAndShowsTheResult) {
  MakeBox();
  // The console card's instance comes from the prepared image of the libraries.
  ASSERT_TRUE(box_->console_card()->environment().FromImage());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 + 1", "=> 2"},
      {"((x) -> x * x) 4", "=> 16"},
      {"[1, 2, 3].map (x) => x * 2", "=> 2,4,6"},
      {"var f = function () { return 3; }; f()", "=> 3"},  // no CoffeeScript: runs as it is
      {"undefined", "=> undefined"},
      {"throw new Error 'bad line'", "Error: bad line"},
      {"Object.create null", "TypeError: Cannot convert object to primitive value"},
      {"Symbol 's'", "TypeError: Cannot convert a Symbol value to a string"},
      {"{ toString: -> throw new Error 'no text' }", "Error: no text"},
      {"'x'.repeat(100000).length", "=> 100000"},
      // The console card's own environment, with both libraries loaded.
      {"Script.info()", "=> V8 Javascript Engine " + ScriptEnvironment::EngineVersion() +
                            "\nCoffeeScript 2.7.0\nSugar Library v1.2.5"},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    const std::string message = Console(line);
    EXPECT_EQ(message, expected);
    EXPECT_EQ(box_->text_input().message_, box_->console_tab().message);
  }
  // A huge result is cut before it reaches the text input.
  EXPECT_LE(unicode::Utf8ToUtf16(Console("'y'.repeat 1000000")).size(),
            InputBox::kMaxResultLength + 3);
}

TEST_F(ConsoleTest, AnEndlessConsoleLineIsStoppedAndTheConsoleGoesOn) {
  MakeBox();
  EXPECT_EQ(Console("loop then 0"), "Execution limit exceeded.");
  EXPECT_EQ(Console("2 * 3"), "=> 6");
  // The console card is an ordinary card of the manager, with the name "iqqo".
  ASSERT_TRUE(Find("iqqo"));
  EXPECT_EQ(Find("iqqo"), box_->console_card());
  EXPECT_EQ(Eval(*box_->console_card(), "Card.board instanceof UI.Board"), "true");
}

TEST_F(ConsoleTest, CardTabsInListOrderWithTheirLinesKept) {
  WriteSimpleCard("ab", "InputBox.onEnter = function (t) { record('ab got ' + t); };");
  WriteSimpleCard("cd", "InputBox.onEnter = function (t) { record('cd got ' + t); };");
  WriteSimpleCard("hidden", "InputBox.onEnter = function () {}; InputBox.enable = false;");
  WriteSimpleCard("mute", "");
  manager_->LoadCards();
  InstallRecorders();
  MakeBox();
  // A handler set after the box was made gets no tab.
  Eval(*Find("mute"), "InputBox.onEnter = function () { record('mute'); }; 0");
  ASSERT_EQ(box_->tabs().size(), 2u);
  EXPECT_EQ(box_->tabs()[0].label, L"ab");
  EXPECT_EQ(box_->tabs()[1].label, L"cd");
  EXPECT_EQ(box_->selected_tab(), 0);

  box_->LayoutTabs();
  const int font = GetSharedFont();
  ASSERT_NE(font, -1);
  const int w0 = platform::GetTextWidth(L"ab", font);
  const int w1 = platform::GetTextWidth(L"cd", font);
  EXPECT_EQ(box_->tabs()[0].x, box_->x() + 21);
  EXPECT_EQ(box_->tabs()[0].width, w0 + 18);
  EXPECT_EQ(box_->tabs()[1].x, box_->x() + 21 + w0 + 18 - 3);
  EXPECT_EQ(box_->tabs()[1].width, w1 + 18);
  EXPECT_EQ(box_->tabs()[0].y, box_->y() - 3);
  EXPECT_EQ(box_->tabs()[0].height, 35);
  EXPECT_EQ(box_->console_tab().x, box_->x() + box_->width() - 55);
  EXPECT_EQ(box_->console_tab().width, 34);

  EXPECT_TRUE(box_->OnEnter("hello"));
  box_->SelectTab(1);
  box_->OnEnter("there");
  Settle();
  // Each on its card's thread (in no order between the two).
  std::vector<std::string> records = Records();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"ab got hello", "cd got there"}));

  // Unfinished lines stay with their tabs; the console keeps its last result.
  const int key = box_->text_input().key_input_;
  platform::SetTextEntryText(key, L"half a line");
  box_->SelectTab(-1);
  EXPECT_EQ(platform::GetTextEntryText(key), L"");
  EXPECT_TRUE(box_->text_input().inverted_);
  box_->OnEnter("40 + 2");
  Settle();
  platform::SetTextEntryText(key, L"unfinished");
  box_->SelectTab(0);
  EXPECT_EQ(platform::GetTextEntryText(key), L"");
  EXPECT_FALSE(box_->text_input().inverted_);
  EXPECT_EQ(box_->text_input().message_, L"");
  box_->SelectTab(1);
  EXPECT_EQ(platform::GetTextEntryText(key), L"half a line");
  box_->SelectTab(-1);
  EXPECT_EQ(platform::GetTextEntryText(key), L"unfinished");
  EXPECT_EQ(box_->text_input().message_, L"=> 42");
}

TEST_F(ConsoleTest, FrameGeometryAndFocusKeys) {
  MakeBox();
  // An 800-pixel screen: 320 wide at x = 240, the bottom edge 16 above the screen's.
  EXPECT_EQ(box_->width(), 320);
  EXPECT_EQ(box_->x(), 240);
  EXPECT_EQ(box_->height(), 71);
  EXPECT_EQ(box_->y(), 600 - 71 - 16);
  EXPECT_TRUE(box_->HasFocus());
  Input::Reset();

  // While the box has the keyboard nothing after it sees a key but Tab and left Shift.
  InputState after = Frame([](InputState& in) {
    in.key_frames[0x11] = 3;  // W
    in.key_frames[59] = 1;    // F1
    in.key_frames[15] = 2;    // Tab
    in.key_frames[42] = 2;    // left Shift
  });
  EXPECT_EQ(after.key_frames[0x11], 0);
  EXPECT_EQ(after.key_frames[59], 0);
  EXPECT_EQ(after.key_frames[15], 2);
  EXPECT_EQ(after.key_frames[42], 2);

  // Shift with Enter on an empty line keeps the focus; Enter alone gives it up.
  Frame([](InputState& in) {
    in.key_frames[InputBox::kKeyEnter] = 1;
    in.key_frames[InputBox::kKeyLeftShift] = 1;
  });
  EXPECT_TRUE(box_->HasFocus());
  EXPECT_EQ(box_->text_input().GetText(), L"\n");  // the line feed of a multi-line input
  platform::SetTextEntryText(box_->text_input().key_input_, L"");
  after = Frame([](InputState& in) { in.key_frames[InputBox::kKeyEnter] = 1; });
  EXPECT_FALSE(box_->HasFocus());
  // Without the focus the keys pass.
  after = Frame([](InputState& in) { in.key_frames[0x11] = 3; });
  EXPECT_EQ(after.key_frames[0x11], 3);
  // Enter takes it again, Escape gives it up, Ctrl and V together take it.
  Frame([](InputState& in) { in.key_frames[InputBox::kKeyEnter] = 1; });
  EXPECT_TRUE(box_->HasFocus());
  Frame([](InputState& in) { in.key_frames[InputBox::kKeyEscape] = 4; });
  EXPECT_FALSE(box_->HasFocus());
  Frame([](InputState& in) {
    in.key_frames[InputBox::kKeyRightCtrl] = 2;
    in.key_frames[InputBox::kKeyV] = 1;
  });
  EXPECT_TRUE(box_->HasFocus());
  // A press outside the frame gives it up, one inside takes it.
  Input::mouse_x = 5;
  Input::mouse_y = 5;
  Frame([](InputState& in) { in.left_down = 1; in.left_frames = 1; });
  EXPECT_FALSE(box_->HasFocus());
  Input::mouse_x = box_->x() + 30;
  Input::mouse_y = box_->y() + 30;
  Frame([](InputState& in) { in.left_down = 1; in.left_frames = 1; });
  EXPECT_TRUE(box_->HasFocus());
}

TEST_F(ConsoleTest, DraggingStopsAtTheScreenEdgesAndWideningAtItsBounds) {
  MakeBox();
  Input::Reset();
  auto press = [&](int x, int y, bool fresh) {
    Input::mouse_x = x;
    Input::mouse_y = y;
    Input::prev_left_down = fresh ? 0 : 1;
    return Frame([&](InputState& in) {
      in.left_down = 1;
      in.left_frames = fresh ? 1 : 2;
    });
  };
  auto release = [&] {
    Input::prev_left_down = 1;
    Frame([](InputState& in) { in.left_down = 0; in.left_frames = 0; });
  };
  // Drag from inside the frame far past the top-left corner.
  press(box_->x() + 40, box_->y() + 20, true);
  InputState after = press(-500, -500, false);
  EXPECT_EQ(box_->x(), 0);
  EXPECT_EQ(box_->y(), 0);
  EXPECT_EQ(after.left_down, 0);  // the drag takes the button
  EXPECT_EQ(after.left_frames, 0);
  press(5000, 5000, false);
  EXPECT_EQ(box_->x(), 800 - box_->width());
  EXPECT_EQ(box_->y(), 600 - box_->height());
  release();
  // Widen by the grip at the bottom-right corner: not below 200, not past the screen's edge.
  press(100, 100, true);  // back to somewhere in the middle
  release();
  const int height = box_->height();
  press(box_->x() + 40, box_->y() + 20, true);
  press(200, 300, false);
  release();
  press(box_->x() + box_->width() - 2, box_->y() + box_->height() - 2, true);
  press(-1000, box_->y(), false);
  EXPECT_EQ(box_->width(), InputBox::kMinWidth);
  press(100000, box_->y(), false);
  EXPECT_EQ(box_->width(), 800 - box_->x());
  EXPECT_EQ(box_->height(), height);
  release();
}

TEST_F(ConsoleTest, TheFrameGrowsUpFromTheBottomAndDownFromTheTop) {
  MakeBox();
  Input::Reset();
  auto shift_enter = [&] {
    Frame([](InputState& in) {
      in.key_frames[InputBox::kKeyEnter] = 1;
      in.key_frames[InputBox::kKeyLeftShift] = 1;
    });
  };
  const int line = box_->text_input().line_height_;
  // Where it starts the frame's bottom edge lies 16 above the screen's and stays there while
  // each Shift+Enter adds a row; an emptied line takes it back down to its first size.
  const int bottom = 600 - 16;
  ASSERT_EQ(box_->y() + box_->height(), bottom);
  Frame();  // the text input measures its one empty row
  const int one_row = box_->height();
  EXPECT_EQ(box_->y() + box_->height(), bottom);
  for (int rows = 1; rows <= 5; ++rows) {
    SCOPED_TRACE(rows);
    shift_enter();
    EXPECT_EQ(box_->height(), one_row + rows * line);
    EXPECT_EQ(box_->y() + box_->height(), bottom);
  }
  platform::SetTextEntryText(box_->text_input().key_input_, L"");
  Frame();
  EXPECT_EQ(box_->height(), one_row);
  EXPECT_EQ(box_->y(), bottom - one_row);

  // Dragged to the top, the frame keeps its top edge and grows downwards.
  Input::mouse_x = box_->x() + 40;
  Input::mouse_y = box_->y() + 20;
  Input::prev_left_down = 0;
  Frame([](InputState& in) { in.left_down = 1; in.left_frames = 1; });
  Input::mouse_y = 20;
  Input::prev_left_down = 1;
  Frame([](InputState& in) { in.left_down = 1; in.left_frames = 2; });
  Frame([](InputState& in) { in.left_down = 0; in.left_frames = 0; });
  ASSERT_EQ(box_->y(), 0);
  for (int rows = 1; rows <= 5; ++rows) {
    SCOPED_TRACE(rows);
    shift_enter();
    EXPECT_EQ(box_->y(), 0);
    EXPECT_EQ(box_->height(), one_row + rows * line);
  }
}

}  // namespace
