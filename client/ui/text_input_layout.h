#pragma once
// How the text input breaks its message and its text (with the IME composition) into rows,
// where its caret stands, and where an Up or Down key moves the cursor.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Drawn width of one character in the input's font.
using CharWidthFunction = std::function<int32_t(wchar_t)>;

// A horizontal extent (start, end) on one row; empty when start >= end.
using RowSpan = std::pair<int32_t, int32_t>;
inline constexpr RowSpan kNoSpan{99999, 0};

// The width past which a row breaks: (box width - 16) - line height / 2.
int32_t TextInputRowLimit(int32_t box_width, int32_t line_height);

// Breaks plain text into rows: a row ends after the character that takes it past the limit,
// and at a line feed (which is dropped). The last row is kept even when empty; an empty text
// gives no rows at all.
std::vector<std::wstring> BreakTextInputRows(std::wstring_view text, int32_t limit,
                                             const CharWidthFunction& width_of);

struct TextInputLayoutRequest {
  std::wstring_view text;             // the key input's text
  int32_t cursor = 0;                 // the key input's cursor position in the text
  std::vector<std::wstring> clauses;  // the IME composition, clause by clause
  int32_t selected_clause = -1;
  int32_t message_rows = 0;  // rows above the text, taken by the message
  int32_t box_width = 160;
  int32_t line_height = 15;
  int32_t target_x = -1;  // pending caret target of Up or Down; (-1, -1) none
  int32_t target_y = -1;
};

struct TextInputLayout {
  std::vector<std::wstring> rows;
  std::vector<RowSpan> composition_spans;  // per row, the composition's extent
  std::vector<RowSpan> clause_spans;       // per row, the selected clause's extent
  int32_t caret_x = 0;                     // relative to the text origin
  int32_t caret_y = 0;
  int32_t new_cursor = -1;  // where the target put the cursor, -1 when it did not
};

inline bool HasTarget(int32_t target_x, int32_t target_y) {
  return target_x != -1 || target_y != -1;
}

// Lays out the text before the cursor, the composition, and the text from the cursor on.
TextInputLayout LayOutTextInput(const TextInputLayoutRequest& request,
                                const CharWidthFunction& width_of);
