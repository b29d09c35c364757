#include "client/ui/label_rows.h"

#include <algorithm>

std::vector<LabelRow> BreakLabelRows(std::wstring_view text, const std::vector<int32_t>& widths,
                                     int32_t limit) {
  std::vector<LabelRow> rows;
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t start = 0;
  int64_t x = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t w = i < static_cast<int32_t>(widths.size()) ? widths[i] : 0;
    if (text[i] == L'\n') {
      rows.emplace_back(start, i);
      start = i + 1;
      x = 0;
    } else if (x + w > limit) {
      rows.emplace_back(start, i);
      start = i;
      x = w;
    } else {
      x += w;
    }
  }
  rows.emplace_back(start, n);
  return rows;
}

LabelSpan VisibleLabelSpan(LabelRow row, const std::vector<int32_t>& widths, int64_t x,
                           int64_t clip_left, int64_t clip_right) {
  const int32_t n = static_cast<int32_t>(widths.size());
  auto width = [&](int32_t i) -> int64_t { return i < n ? widths[i] : 0; };
  const int32_t end = std::max(row.first, row.second);
  int32_t first = row.first;
  while (first < end && x + width(first) <= clip_left) x += width(first++);
  if (first > row.first) x -= width(--first);
  int32_t last = first;
  int64_t right = x;
  while (last < end && right < clip_right) right += width(last++);
  if (last < end) ++last;
  return LabelSpan{first, last, x};
}
