#include "client/ui/text_input_layout.h"

#include <algorithm>

int32_t TextInputRowLimit(int32_t box_width, int32_t line_height) {
  return static_cast<int32_t>((int64_t{box_width} - 16) - line_height / 2);
}

std::vector<std::wstring> BreakTextInputRows(std::wstring_view text, int32_t limit,
                                             const CharWidthFunction& width_of) {
  std::vector<std::wstring> rows;
  if (text.empty()) return rows;
  std::wstring row;
  int64_t x = 0;
  for (wchar_t c : text) {
    x += width_of(c);
    row += c;
    if (x > limit || c == L'\n') {
      if (!row.empty() && row.back() == L'\n') row.pop_back();
      rows.push_back(std::move(row));
      row.clear();
      x = 0;
    }
  }
  rows.push_back(std::move(row));
  return rows;
}

namespace {

// The running state of one layout pass.
class Layouter {
 public:
  Layouter(const TextInputLayoutRequest& request, const CharWidthFunction& width_of)
      : req_(request),
        width_of_(width_of),
        limit_(TextInputRowLimit(request.box_width, request.line_height)),
        target_x_(request.target_x),
        target_y_(request.target_y) {}

  TextInputLayout Run() {
    const int32_t n = static_cast<int32_t>(req_.text.size());
    const int32_t cursor = std::clamp(req_.cursor, 0, n);
    row_end_ = 0;
    for (int32_t i = 0; i < cursor; ++i) TextChar(i);
    out_.caret_x = static_cast<int32_t>(x_);
    out_.caret_y = Row() * req_.line_height;
    if (row_text_.empty()) row_end_ = cursor;
    for (size_t k = 0; k < req_.clauses.size(); ++k) {
      for (wchar_t c : req_.clauses[k]) CompositionChar(c, static_cast<int32_t>(k), cursor);
    }
    if (row_text_.empty()) row_end_ = cursor;
    for (int32_t i = cursor; i < n; ++i) TextChar(i);
    EndRow(/*text_char=*/true, /*ended_by_line_feed=*/false);
    return std::move(out_);
  }

 private:
  int32_t Row() const {
    return static_cast<int32_t>(req_.message_rows + static_cast<int32_t>(out_.rows.size()));
  }
  bool Pending() const { return HasTarget(target_x_, target_y_); }
  bool TargetOnRow(int32_t r) const {
    const int64_t top = int64_t{r} * req_.line_height;
    return top <= target_y_ && target_y_ <= top + req_.line_height;
  }
  void MoveCursor(int32_t pos) {
    out_.new_cursor = pos;
    target_x_ = target_y_ = -1;
  }

  void TextChar(int32_t pos) {
    const wchar_t c = req_.text[pos];
    const int32_t w = width_of_(c);
    if (Pending() && x_ - w / 2 <= target_x_ && target_x_ <= x_ + w && TargetOnRow(Row())) {
      MoveCursor(pos);
    }
    x_ += w;
    row_text_ += c;
    // The end of a row that ends in a line feed is before it, otherwise after its last char.
    row_end_ = c == L'\n' ? pos : pos + 1;
    if (x_ > limit_ || c == L'\n') {
      EndRow(true, c == L'\n');
      row_end_ = pos + 1;
    }
  }

  void CompositionChar(wchar_t c, int32_t clause, int32_t cursor) {
    const int32_t w = width_of_(c);
    const size_t r = static_cast<size_t>(Row());
    Widen(out_.composition_spans, r, w);
    if (clause == req_.selected_clause) Widen(out_.clause_spans, r, w);
    x_ += w;
    row_text_ += c;
    row_end_ = cursor;
    if (x_ > limit_) {
      EndRow(false, false);
      row_end_ = cursor;
    }
  }

  void Widen(std::vector<RowSpan>& spans, size_t r, int32_t w) {
    if (spans.size() < r + 1) spans.resize(r + 1, kNoSpan);
    spans[r].first = static_cast<int32_t>(std::min<int64_t>(spans[r].first, x_));
    spans[r].second = static_cast<int32_t>(std::max<int64_t>(spans[r].second, x_ + w));
  }

  void EndRow(bool text_char, bool ended_by_line_feed) {
    const int32_t r = Row();
    if (ended_by_line_feed && !row_text_.empty() && row_text_.back() == L'\n') {
      row_text_.pop_back();
    }
    out_.rows.push_back(std::move(row_text_));
    row_text_.clear();
    if (text_char && Pending() && target_x_ >= x_ && TargetOnRow(r)) MoveCursor(row_end_);
    x_ = 0;
  }

  const TextInputLayoutRequest& req_;
  const CharWidthFunction& width_of_;
  const int32_t limit_;
  int32_t target_x_;
  int32_t target_y_;
  TextInputLayout out_;
  std::wstring row_text_;
  int64_t x_ = 0;
  int32_t row_end_ = 0;
};

}  // namespace

TextInputLayout LayOutTextInput(const TextInputLayoutRequest& request,
                                const CharWidthFunction& width_of) {
  return Layouter(request, width_of).Run();
}
