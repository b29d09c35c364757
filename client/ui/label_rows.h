#pragma once
// How a label breaks its text into rows.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// One row as a range of character positions, end excluded.
using LabelRow = std::pair<int32_t, int32_t>;

// Breaks text whose characters have the given drawn widths into rows no wider than limit. A
// line feed ends its row and belongs to neither row; a character that would pass the limit
// starts the next row, even when the current row is still empty (so a character wider than
// the limit is preceded by an empty row). There is always at least one row.
std::vector<LabelRow> BreakLabelRows(std::wstring_view text, const std::vector<int32_t>& widths,
                                     int32_t limit);

// The part of a row that can show between the clip edges clip_left and clip_right (right edge
// excluded) when the row starts at x: the characters that reach into that range, and one more
// on each side for glyphs that overhang their advance. `x` is where the first of them starts.
struct LabelSpan {
  int32_t start = 0;
  int32_t end = 0;
  int64_t x = 0;
};
LabelSpan VisibleLabelSpan(LabelRow row, const std::vector<int32_t>& widths, int64_t x,
                           int64_t clip_left, int64_t clip_right);
