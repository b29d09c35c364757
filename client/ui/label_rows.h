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
