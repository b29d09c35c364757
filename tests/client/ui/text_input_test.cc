// The text input: rows, caret and Up/Down targets (with a fixed-width font), and the key
// handling of Enter, Shift+Enter, Ctrl+V and the keys it takes, over the kit's key inputs.
#include "client/ui/text_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <ostream>

#include "client/ui/shared_font.h"
#include "client/ui/text_input_layout.h"
#include "platform/font.h"
#include "platform/text_entry.h"
#include "platform/window_state.h"
#include "tests/support/platform/sdl_events.h"
#include "tests/support/ui/ui_test_support.h"

namespace {

// Every character 10 pixels wide, line feeds 0, as the kit measures control characters.
int32_t Fixed(wchar_t c) { return c == L'\n' ? 0 : 10; }

TextInputLayout Lay(std::wstring_view text, int32_t cursor, int32_t target_x = -1,
                    int32_t target_y = -1, int32_t message_rows = 0) {
  TextInputLayoutRequest r;
  r.text = text;
  r.cursor = cursor;
  r.message_rows = message_rows;
  r.target_x = target_x;
  r.target_y = target_y;
  return LayOutTextInput(r, Fixed);
}

TEST(TextInputLayoutTest, RowLimitOfTheDefaultBox) { EXPECT_EQ(TextInputRowLimit(160, 15), 137); }

TEST(TextInputLayoutTest, MessageRows) {
  struct Case {
    std::wstring text;
    std::vector<std::wstring> rows;
  } cases[] = {
      {L"", {}},
      {L"short", {L"short"}},
      {L"one\ntwo", {L"one", L"two"}},
      // 14 characters of 10 pass 137: the fourteenth stays on its row, and a row follows
      // even though the message ends right at the break.
      {std::wstring(14, L'm'), {std::wstring(14, L'm'), L""}},
      {std::wstring(15, L'm'), {std::wstring(14, L'm'), L"m"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BreakTextInputRows(c.text, 137, Fixed), c.rows);
  }
}

TEST(TextInputLayoutTest, CaretAfterThePartBeforeTheCursor) {
  TextInputLayout l = Lay(L"hello", 2);
  EXPECT_EQ(l.rows, (std::vector<std::wstring>{L"hello"}));
  EXPECT_EQ(l.caret_x, 20);
  EXPECT_EQ(l.caret_y, 0);
  // Message rows come first; the text starts below them.
  l = Lay(L"hello", 5, -1, -1, 2);
  EXPECT_EQ(l.caret_x, 50);
  EXPECT_EQ(l.caret_y, 30);
  // The caret of a cursor on the second row, after a break by width.
  l = Lay(std::wstring(16, L'a'), 16);
  EXPECT_EQ(l.rows, (std::vector<std::wstring>{std::wstring(14, L'a'), L"aa"}));
  EXPECT_EQ(l.caret_x, 20);
  EXPECT_EQ(l.caret_y, 15);
  // A text that ends in a line feed has an empty last row.
  l = Lay(L"ab\n", 3);
  EXPECT_EQ(l.rows, (std::vector<std::wstring>{L"ab", L""}));
  EXPECT_EQ(l.caret_y, 15);
  EXPECT_EQ(l.caret_x, 0);
}

TEST(TextInputLayoutTest, CompositionTakesSpaceAtTheCursor) {
  TextInputLayoutRequest r;
  r.text = L"ab";
  r.cursor = 1;
  r.clauses = {L"xy", L"z"};
  r.selected_clause = 1;
  TextInputLayout l = LayOutTextInput(r, Fixed);
  EXPECT_EQ(l.rows, (std::vector<std::wstring>{L"axyzb"}));
  EXPECT_EQ(l.caret_x, 10);
  ASSERT_EQ(l.composition_spans.size(), 1u);
  EXPECT_EQ(l.composition_spans[0], (RowSpan{10, 40}));
  ASSERT_EQ(l.clause_spans.size(), 1u);
  EXPECT_EQ(l.clause_spans[0], (RowSpan{30, 40}));
}

TEST(TextInputLayoutTest, CompositionSpansGrowPerRow) {
  const std::wstring twelve(12, L'a');
  TextInputLayoutRequest r;
  r.text = twelve;
  r.cursor = 12;
  r.clauses = {L"xxxx"};
  r.selected_clause = 0;
  TextInputLayout l = LayOutTextInput(r, Fixed);
  // Two composition characters end row 0 (x passes 137 at 140), two open row 1.
  ASSERT_EQ(l.composition_spans.size(), 2u);
  EXPECT_EQ(l.composition_spans[0], (RowSpan{120, 140}));
  EXPECT_EQ(l.composition_spans[1], (RowSpan{0, 20}));
  // A row without composition holds the empty span.
  r.text = L"a\nbbb";
  r.cursor = 5;
  r.clauses = {L"x"};
  l = LayOutTextInput(r, Fixed);
  ASSERT_EQ(l.composition_spans.size(), 2u);
  EXPECT_EQ(l.composition_spans[0], kNoSpan);
  EXPECT_EQ(l.composition_spans[1], (RowSpan{30, 40}));
}

TEST(TextInputLayoutTest, DownToAShorterRowGoesToItsEnd) {
  // Caret at the end of row 0 (before its line feed), x 100.
  const std::wstring text = L"aaaaaaaaaa\nbbb";
  TextInputLayout l = Lay(text, 10);
  ASSERT_EQ(l.caret_x, 100);
  l = Lay(text, 10, l.caret_x + 2, l.caret_y + 15 + 7);
  EXPECT_EQ(l.new_cursor, 14);
}

TEST(TextInputLayoutTest, DownToALongerRowGoesUnderTheCaret) {
  const std::wstring text = L"aaa\nbbbbbbbb";
  TextInputLayout l = Lay(text, 3);
  ASSERT_EQ(l.caret_x, 30);
  l = Lay(text, 3, 32, 22);
  EXPECT_EQ(l.new_cursor, 7);  // the fourth b, under x 30
}

TEST(TextInputLayoutTest, UpToARowThatEndsInALineFeedStopsBeforeIt) {
  const std::wstring text = L"ab\ncdefgh";
  TextInputLayout l = Lay(text, 9);
  ASSERT_EQ(l.caret_x, 60);
  ASSERT_EQ(l.caret_y, 15);
  l = Lay(text, 9, 62, 8);
  EXPECT_EQ(l.new_cursor, 2);
}

TEST(TextInputLayoutTest, UpOnTheFirstRowMatchesNothing) {
  TextInputLayout l = Lay(L"abc", 2, 22, -7);
  EXPECT_EQ(l.new_cursor, -1);
  // The message row above the text is not a text row either.
  l = Lay(L"abc", 2, 22, 8, 1);
  EXPECT_EQ(l.new_cursor, -1);
}

// The kit's key inputs hold their state without a window; typed keys reach the active one
// through the kit's event sink.
class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui_test::RegisterFont());
    input_.Activate();
  }
  void TearDown() override { platform::SetActiveTextEntry(-1); }

  static void Type(const char* utf8) { platform::TextEntryHandleEvent(sdl_events::Text(utf8)); }
  static void PressReturn() {
    platform::TextEntryHandleEvent(sdl_events::Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN));
  }
  static InputState Keys(std::initializer_list<std::pair<int, int>> counts) {
    InputState s;
    for (auto [code, count] : counts) s.key_frames[code] = count;
    return s;
  }

  TextInput input_;
};

TEST_F(TextInputTest, EnterHandsTheTextToTheCallback) {
  std::vector<std::string> entered;
  bool clear = false;
  input_.enter_callback_ = [&](const std::string& text) {
    entered.push_back(text);
    return clear;
  };
  Type("h\xC3\xA9llo");
  PressReturn();
  ASSERT_EQ(platform::GetTextEntryStatus(input_.key_input_), 1);
  InputState keys = Keys({{TextInput::kKeyEnter, 1}});
  input_.Update(keys);
  ASSERT_EQ(entered, (std::vector<std::string>{"h\xC3\xA9llo"}));
  EXPECT_EQ(input_.GetText(), L"h\u00e9llo");                // false keeps the text
  EXPECT_EQ(platform::GetTextEntryStatus(input_.key_input_), 0);  // open again
  EXPECT_TRUE(input_.IsActive());

  clear = true;
  PressReturn();
  keys = Keys({{TextInput::kKeyEnter, 1}});
  input_.Update(keys);
  EXPECT_EQ(entered.size(), 2u);
  EXPECT_EQ(input_.GetText(), L"");  // true empties it
  EXPECT_EQ(platform::GetTextEntryStatus(input_.key_input_), 0);
}

TEST_F(TextInputTest, EnterWithoutCallbackKeepsTheText) {
  Type("abc");
  PressReturn();
  InputState keys = Keys({{TextInput::kKeyEnter, 1}});
  input_.Update(keys);
  EXPECT_EQ(input_.GetText(), L"abc");
  EXPECT_EQ(platform::GetTextEntryStatus(input_.key_input_), 0);
}

TEST_F(TextInputTest, EnterHeldLongerIsNotAnotherEnter) {
  int calls = 0;
  input_.enter_callback_ = [&](const std::string&) { return ++calls, false; };
  Type("x");
  PressReturn();
  InputState keys = Keys({{TextInput::kKeyEnter, 2}});
  input_.Update(keys);
  EXPECT_EQ(calls, 0);
}

TEST_F(TextInputTest, ShiftEnterInsertsALineFeedAtTheCursor) {
  Type("abcd");
  platform::SetTextEntryCursor(input_.key_input_, 2);
  // Counts 1 and 8 repeat, 2 does not.
  for (int count : {1, 2, 8}) {
    PressReturn();  // the kit sees Enter as well and completes; Shift keeps it open
    InputState keys = Keys({{TextInput::kKeyLeftShift, count}, {TextInput::kKeyEnter, count}});
    input_.Update(keys);
    EXPECT_EQ(platform::GetTextEntryStatus(input_.key_input_), 0);
  }
  EXPECT_EQ(input_.GetText(), L"ab\n\ncd");
  EXPECT_EQ(platform::GetTextEntryCursor(input_.key_input_), 4);
  EXPECT_EQ(input_.text_rows_, (std::vector<std::wstring>{L"ab", L"", L"cd"}));
  EXPECT_EQ(input_.height_, 3 * 15 + 12);
}

TEST_F(TextInputTest, ShiftEnterInAFullInputRefusesTheLineFeed) {
  std::wstring astral;  // 200 characters of two UTF-16 units each
  for (int i = 0; i < 200; ++i) astral += static_cast<wchar_t>(0x1F600);
  struct Case {
    const char* name;
    std::wstring text;
    std::wstring after;  // with the cursor at 2
  } cases[] = {
      {"full", std::wstring(400, L'a'), std::wstring(400, L'a')},
      {"full in UTF-16 units", astral, astral},
      {"one unit left", std::wstring(399, L'a'), L"aa\n" + std::wstring(397, L'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(platform::SetTextEntryText(input_.key_input_, c.text), 0);
    ASSERT_EQ(input_.GetText(), c.text);
    platform::SetTextEntryCursor(input_.key_input_, 2);
    PressReturn();
    InputState keys = Keys({{TextInput::kKeyLeftShift, 1}, {TextInput::kKeyEnter, 1}});
    input_.Update(keys);
    EXPECT_EQ(input_.GetText(), c.after);
    EXPECT_EQ(platform::GetTextEntryCursor(input_.key_input_), c.after == c.text ? 2 : 3);
    EXPECT_EQ(platform::GetTextEntryStatus(input_.key_input_), 0);  // still open
  }
}

TEST_F(TextInputTest, AnEmptyMessageTakesNoRow) {
  Type("abc");
  InputState keys;
  input_.Update(keys);
  EXPECT_TRUE(input_.message_rows_.empty());
  EXPECT_EQ(input_.caret_y_, 0);  // the text starts on the first row
  EXPECT_EQ(input_.height_, 15 + 12);

  input_.message_ = L"note";
  input_.Update(keys);
  EXPECT_EQ(input_.message_rows_, (std::vector<std::wstring>{L"note"}));
  EXPECT_EQ(input_.caret_y_, 15);
  EXPECT_EQ(input_.height_, 2 * 15 + 12);

  input_.message_.clear();
  input_.Update(keys);
  EXPECT_TRUE(input_.message_rows_.empty());
  EXPECT_EQ(input_.caret_y_, 0);
  EXPECT_EQ(input_.height_, 15 + 12);
}

TEST_F(TextInputTest, SingleLineNeverTakesALineFeed) {
  input_.multiline_ = false;
  Type("abcd");
  InputState keys = Keys({{TextInput::kKeyRightShift, 1}, {TextInput::kKeyEnter, 1}});
  input_.Update(keys);
  EXPECT_EQ(input_.GetText(), L"abcd");
  // A pasted line feed cuts the text at the first one.
  Type("e\nf\ng");
  keys = Keys({});
  input_.Update(keys);
  EXPECT_EQ(input_.GetText(), L"abcde");
}

TEST_F(TextInputTest, TakesEveryKeyButTabAndLeftShiftWhileActive) {
  InputState keys;
  for (int code = 0; code < 256; ++code) keys.key_frames[code] = 3;
  input_.Update(keys);
  for (int code = 0; code < 255; ++code) {
    const bool kept = code == TextInput::kKeyTab || code == TextInput::kKeyLeftShift;
    EXPECT_EQ(keys.key_frames[code], kept ? 3 : 0) << code;
  }
  EXPECT_EQ(keys.key_frames[255], 3);

  // An inactive input leaves the keys alone (Ctrl+V and Shift+Enter would activate it).
  platform::SetActiveTextEntry(-1);
  for (int code = 0; code < 256; ++code) keys.key_frames[code] = 3;
  keys.key_frames[TextInput::kKeyV] = 0;
  keys.key_frames[TextInput::kKeyEnter] = 0;
  input_.Update(keys);
  EXPECT_EQ(keys.key_frames[30], 3);
}

TEST_F(TextInputTest, CtrlVMovesTheKeyboardHere) {
  TextInput other;
  other.Activate();
  ASSERT_FALSE(input_.IsActive());
  InputState keys = Keys({{TextInput::kKeyV, 1}});
  input_.Update(keys);
  EXPECT_FALSE(input_.IsActive());
  keys = Keys({{TextInput::kKeyRightCtrl, 4}, {TextInput::kKeyV, 1}});
  input_.blink_ = 20;
  input_.Update(keys);
  EXPECT_TRUE(input_.IsActive());
  EXPECT_EQ(input_.blink_, 0);
}

TEST_F(TextInputTest, RowsBreakPastTheLimitInTheSharedFont) {
  const int font = GetSharedFont();
  ASSERT_NE(font, -1);
  // Type characters until the row is wider than 137 pixels: that character stays on it.
  std::wstring typed;
  int width = 0;
  while (width <= 137) {
    typed += L'n';
    width += platform::GetCharWidth(U'n', font);
  }
  Type(std::string(typed.size() + 1, 'n').c_str());
  InputState keys;
  input_.Update(keys);
  ASSERT_EQ(input_.text_rows_.size(), 2u);
  EXPECT_EQ(input_.text_rows_[0], typed);
  EXPECT_EQ(input_.text_rows_[1], L"n");
  EXPECT_EQ(input_.height_, 2 * 15 + 12);
}

TEST_F(TextInputTest, UpAndDownMoveTheCursorBetweenRows) {
  Type("aaa");
  Type("\n");
  Type("bbbbbbbb");
  platform::SetTextEntryCursor(input_.key_input_, 1);
  InputState keys;
  input_.Update(keys);  // lays out with the caret after the first a
  keys = Keys({{TextInput::kKeyDown, 1}});
  input_.Update(keys);
  const int cursor = platform::GetTextEntryCursor(input_.key_input_);
  EXPECT_GT(cursor, 4);  // on the second row
  EXPECT_LT(cursor, 12);
  EXPECT_EQ(input_.target_x_, -1);  // matched and cleared
  keys = Keys({});
  input_.Update(keys);  // the caret follows the cursor in the next layout
  EXPECT_EQ(input_.caret_y_, 15);
  keys = Keys({{TextInput::kKeyUp, 1}});
  input_.Update(keys);
  EXPECT_LE(platform::GetTextEntryCursor(input_.key_input_), 3);
}

TEST_F(TextInputTest, CompositionFromTheInputMethod) {
  Type("ab");
  platform::TextEntryHandleEvent(sdl_events::Editing("\xE3\x81\x8B\xE3\x81\xAA", 0, 1));  // two kana
  InputState keys;
  input_.Update(keys);
  ASSERT_EQ(input_.text_rows_.size(), 1u);
  EXPECT_EQ(input_.text_rows_[0], L"ab\u304b\u306a");
  ASSERT_FALSE(input_.composition_spans_.empty());
  EXPECT_LT(input_.composition_spans_[0].first, input_.composition_spans_[0].second);
  ASSERT_FALSE(input_.clause_spans_.empty());
  EXPECT_EQ(input_.clause_spans_[0].first, input_.composition_spans_[0].first);
  EXPECT_LT(input_.clause_spans_[0].second, input_.composition_spans_[0].second);
  // Finished: the composition goes, the text takes it.
  Type("\xE9\x87\x91");
  input_.Update(keys);
  EXPECT_TRUE(input_.composition_spans_.empty());
  EXPECT_EQ(input_.GetText(), L"ab\u91d1");
}

struct KitImeRect {
  int x, y, width, height;
  bool operator==(const KitImeRect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KitImeRect& r) {
  return out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

KitImeRect KitRect() {
  KitImeRect r{};
  platform::GetImeInputRect(&r.x, &r.y, &r.width, &r.height);
  return r;
}

int Width(const std::wstring& text) { return platform::GetTextWidth(text, GetSharedFont()); }

TEST_F(TextInputTest, ImeWindowHangsAtTheCaretAndFollowsIt) {
  platform::SetImeInputRect(0, 0, 0, 0);
  input_.x_ = 40;
  input_.y_ = 70;
  Type("abc");
  InputState keys;
  input_.Update(keys);
  // The text origin is (x + 8, y + 6); the caret is 2 wide and a row high.
  EXPECT_EQ(KitRect(), (KitImeRect{48 + Width(L"abc"), 76, 2, 15}));

  platform::SetTextEntryCursor(input_.key_input_, 1);
  input_.Update(keys);
  EXPECT_EQ(KitRect(), (KitImeRect{48 + Width(L"a"), 76, 2, 15}));

  input_.x_ = 300;
  input_.message_ = L"note";  // the text moves down a row
  input_.Update(keys);
  EXPECT_EQ(KitRect(), (KitImeRect{308 + Width(L"a"), 91, 2, 15}));
}

TEST_F(TextInputTest, ImeWindowIsPlacedAgainWhenTheInputGetsTheKeyboardBack) {
  Type("abc");
  InputState keys;
  input_.Update(keys);
  const KitImeRect mine = KitRect();
  ASSERT_EQ(mine, (KitImeRect{108 + Width(L"abc"), 106, 2, 15}));

  TextInput other;
  other.x_ = 500;
  other.Activate();
  other.Update(keys);
  const KitImeRect theirs{508, 106, 2, 15};
  EXPECT_EQ(KitRect(), theirs);
  // An input without the keyboard leaves the window where the active one put it.
  input_.x_ = 200;
  input_.Update(keys);
  EXPECT_EQ(KitRect(), theirs);

  // Back at its old place with the keyboard again: the window comes back although this
  // input's own anchor is the one it last handed over.
  input_.x_ = 100;
  input_.Activate();
  input_.Update(keys);
  EXPECT_EQ(KitRect(), mine);
}

TEST_F(TextInputTest, ImeWindowHangsAtTheSelectedClause) {
  Type("ab");
  // Three kana, the second one being converted.
  platform::TextEntryHandleEvent(
      sdl_events::Editing("\xE3\x81\x8B\xE3\x81\xAA\xE3\x81\x86", 1, 1));
  InputState keys;
  input_.Update(keys);
  const int clause_x = 108 + Width(L"ab\u304b");
  EXPECT_EQ(KitRect(), (KitImeRect{clause_x, 106, Width(L"\u306a"), 15}));
  // The conversion ends: back to the caret after the committed text.
  Type("\xE9\x87\x91");
  input_.Update(keys);
  EXPECT_EQ(KitRect(), (KitImeRect{108 + Width(L"ab\u91d1"), 106, 2, 15}));
}

}  // namespace
