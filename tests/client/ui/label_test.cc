// Label wrapping and layout, and the colour text of the label members.
#include <gtest/gtest.h>

#include "client/ui/color_text.h"
#include "client/ui/label_rows.h"
#include "client/ui/shared_font.h"
#include "client/ui/ui_label.h"
#include "client/ui/widget_text.h"
#include "common/unicode.h"
#include "platform/font.h"
#include "tests/support/ui/ui_test_support.h"
#include "tests/support/ui/widget_text_cuts.h"

namespace {

std::vector<int32_t> Widths(std::wstring_view text, int32_t each) {
  return std::vector<int32_t>(text.size(), each);
}

TEST(LabelRowsTest, BreakTable) {
  struct Case {
    const char* name;
    std::wstring text;
    int32_t each;
    int32_t limit;
    std::vector<LabelRow> rows;
  } cases[] = {
      {"empty text has one empty row", L"", 10, 100, {{0, 0}}},
      {"fits on one row", L"abc", 10, 30, {{0, 3}}},
      {"the crossing character starts the next row", L"abcd", 10, 30, {{0, 3}, {3, 4}}},
      {"a line feed belongs to neither row", L"ab\ncd", 10, 100, {{0, 2}, {3, 5}}},
      {"a trailing line feed leaves an empty row", L"ab\n", 10, 100, {{0, 2}, {3, 3}}},
      // After a line feed the row starts at width 0: three and three characters of 30 each
      // fit a limit of 100, although all six would not.
      {"the row after a line feed starts at 0", L"abc\ndef", 30, 100, {{0, 3}, {4, 7}}},
      {"a character wider than the limit gets an empty row before it",
       L"a",
       50,
       40,
       {{0, 0}, {0, 1}}},
      {"zero limit", L"ab", 1, 0, {{0, 0}, {0, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BreakLabelRows(c.text, Widths(c.text, c.each), c.limit), c.rows) << c.name;
  }
}

TEST(LabelRowsTest, VisibleSpanTable) {
  // Characters 10 wide; the drawing area runs from 0 to 50.
  struct Case {
    const char* name;
    LabelRow row;
    int64_t x;
    LabelSpan span;
  } cases[] = {
      {"a row inside is drawn whole", {0, 4}, 0, {0, 4, 0}},
      {"past the right edge one more, then nothing", {0, 100}, 0, {0, 6, 0}},
      {"left of the left edge one before, then the rest", {0, 100}, -200, {19, 26, -10}},
      {"a row that starts inside the row", {40, 100}, 20, {40, 44, 20}},
      {"an empty row", {3, 3}, 0, {3, 3, 0}},
  };
  const std::vector<int32_t> widths(100, 10);
  for (const auto& c : cases) {
    const LabelSpan span = VisibleLabelSpan(c.row, widths, c.x, 0, 50);
    EXPECT_EQ(span.start, c.span.start) << c.name;
    EXPECT_EQ(span.end, c.span.end) << c.name;
    EXPECT_EQ(span.x, c.span.x) << c.name;
  }
}

TEST(ColorTextTest, ParseAndFormat) {
  struct Case {
    const char* text;
    UIColor color;
    const char* reads;
  } cases[] = {
      {"#102030", {16, 32, 48, 255}, "#102030ff"},
      {"#10203040", {16, 32, 48, 64}, "#10203040"},
      {"#10", {255, 255, 255, 255}, "#ffffffff"},
      {"", {255, 255, 255, 255}, "#ffffffff"},
      {"#ABCDEF", {0xab, 0xcd, 0xef, 255}, "#abcdefff"},
      {"x1g2z3", {255, 255, 255, 255}, "#ffffffff"},      // six bytes: too short
      {"?1g2z3y", {0x10, 0x20, 0x30, 255}, "#102030ff"},  // non-digits count as 0
      {"#1020304", {16, 32, 48, 255}, "#102030ff"},       // eight bytes: no alpha yet
      {"#102030405060", {16, 32, 48, 64}, "#10203040"},   // extra bytes ignored
  };
  for (const auto& c : cases) {
    const UIColor parsed = ParseColorText(c.text);
    EXPECT_EQ(parsed, c.color) << c.text;
    EXPECT_EQ(FormatColorText(parsed), c.reads) << c.text;
  }
  EXPECT_EQ(FormatColorText(UIColor{}), "#ffffffff");
}

class LabelLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ui_test::RegisterFont());
    ASSERT_NE(GetSharedFont(), -1);
  }
  static int32_t Width(const std::wstring& text) {
    return platform::GetTextWidth(text, GetSharedFont());
  }
};

TEST_F(LabelLayoutTest, MeasuresEveryCharacterInTheSharedFont) {
  UILabel label;
  label.SetText(L"Wide iii");
  ASSERT_EQ(label.char_widths_.size(), 8u);
  int32_t sum = 0;
  for (int32_t w : label.char_widths_) sum += w;
  EXPECT_EQ(sum, Width(L"Wide iii"));
  EXPECT_GT(label.char_widths_[0], label.char_widths_[5]);  // W is wider than i
}

TEST_F(LabelLayoutTest, WrapsToItsWidthSeventeenPixelsARow) {
  UILabel label;
  label.SetText(L"aaaa aaaa aaaa aaaa");
  label.width_ = Width(L"aaaa aaaa");
  label.Update();
  ASSERT_EQ(label.rows_.size(), 3u);
  EXPECT_EQ(label.rows_[0], (LabelRow{0, 9}));
  EXPECT_EQ(label.rect_height_, 3 * 17);
  EXPECT_EQ(label.rect_width_, label.width_);
}

TEST_F(LabelLayoutTest, ZeroWidthTakesTheWholeTextOnOneRow) {
  UILabel label;
  label.SetText(L"one\ntwo");
  label.width_ = 0;
  label.Update();
  // The sum of all widths, line feed included; the line feed still breaks.
  EXPECT_EQ(label.rect_width_, Width(L"one") + Width(L"two") + Width(L"\n"));
  EXPECT_EQ(label.rows_.size(), 2u);
  label.width_ = -5;
  label.Update();
  EXPECT_EQ(label.rect_width_, Width(L"one") + Width(L"two") + Width(L"\n"));
}

TEST_F(LabelLayoutTest, PlacedAtTheLeftMarginWhateverTheDocking) {
  UILabel label;
  label.SetText(L"text");
  for (int32_t docking : {0, 3, 4, 16, 16 | 4}) {
    label.docking_ = docking;
    label.Update();
    EXPECT_EQ(label.rect_x_, 12) << docking;
  }
  label.docking_ = DOCKING_BOTTOM;
  label.Update();
  EXPECT_EQ(label.rect_y_, 600 - 12 - 17);
  label.docking_ = DOCKING_TOP | DOCKING_BOTTOM | DOCKING_LEFT | DOCKING_RIGHT;
  label.Update();
  EXPECT_EQ(label.LaidOutRect(), (UIRect{12, 12, 776, 576}));
}

TEST_F(LabelLayoutTest, RowsFollowTheWidthOffset) {
  UILabel label;
  label.SetText(L"abcabc");
  label.width_ = Width(L"abcabc");
  label.Update();
  EXPECT_EQ(label.rows_.size(), 1u);
  label.offset_width_ = -1;
  label.Update();
  EXPECT_EQ(label.rows_.size(), 2u);
}

TEST_F(LabelLayoutTest, TextSetByTheClientIsCutBetweenCharactersToo) {
  for (const widget_text_cuts::Case& c : widget_text_cuts::Cases()) {
    if (c.script_only) continue;
    SCOPED_TRACE(c.name);
    const std::wstring given = widget_text_cuts::Text(c.given);
    const std::wstring kept = widget_text_cuts::Text(c.kept);
    UILabel label;
    label.SetText(given);
    EXPECT_EQ(label.text_, kept);
    EXPECT_EQ(label.char_widths_.size(), kept.size());
    // A name tip takes its text from UTF-8, converting no more than it keeps.
    EXPECT_EQ(WidgetTextFromUtf8(unicode::Utf16ToUtf8(given)), kept);
  }
}

// What a label keeps follows its text: a long text laid out one character a row, then a short
// one and an empty one, each right after the other and before any new layout; the text, the
// widths and the rows hold no more than the new text needs, and the rows stay within it.
TEST_F(LabelLayoutTest, AShorterTextGivesTheLongerOnesMemoryBack) {
  UILabel label;
  label.SetText(std::wstring(kMaxWidgetTextUnits, L'W'));
  label.width_ = 1;
  label.Update();
  ASSERT_EQ(label.rows_.size(), kMaxWidgetTextUnits + 1);  // an empty row before the first W
  for (const std::wstring& text : {std::wstring(L"short"), std::wstring()}) {
    SCOPED_TRACE(text.size());
    label.SetText(text);
    EXPECT_LE(label.text_.capacity(), 16u);
    EXPECT_EQ(label.char_widths_.capacity(), text.size());
    EXPECT_LE(label.rows_.capacity(), 2 * (text.size() + 1));
    for (const LabelRow& row : label.rows_) EXPECT_LE(row.second, static_cast<int32_t>(text.size()));
  }
}

TEST_F(LabelLayoutTest, ClickWithoutHandlerDoesNothing) {
  UILabel label;
  label.SetText(L"x");
  label.Update();
  InputState input = ui_test::Mouse(12, 12, 1);
  label.ProcessInput(input);  // no handler, no engine: nothing happens
  EXPECT_EQ(input.left_frames, 1);
}

}  // namespace
