#include "client/ui/text_input.h"

#include <algorithm>

#include "client/ui/draw_frame.h"
#include "client/ui/shared_font.h"
#include "common/unicode.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/text_entry.h"
#include "platform/window.h"

namespace {

constexpr platform::Color kCyan = platform::Rgb(0, 255, 255);
constexpr platform::Color kMagenta = platform::Rgb(255, 0, 255);
constexpr platform::Color kBlack = platform::Rgb(0, 0, 0);
constexpr platform::Color kWhite = platform::Rgb(255, 255, 255);

bool NonEmpty(const RowSpan& span) { return span.first < span.second; }

// Length in UTF-16 code units, as the key input's limit counts it.
size_t Utf16Length(const std::wstring& text) {
  size_t length = 0;
  for (wchar_t c : text) length += static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
  return length;
}

// The drawn caret's width.
constexpr int32_t kCaretWidth = 2;

}  // namespace

TextInput::TextInput()
    : box_images_(ImageHandle::LoadDiv2x2(kBoxSkin, 12, 12)),
      window_images_(ImageHandle::LoadDiv2x2(kWindowSkin, 12, 12)),
      key_input_(platform::CreateTextEntry(kMaxLength, false, false, false, false)),
      font_(GetSharedFont()) {}

TextInput::~TextInput() {
  if (key_input_ != -1) platform::DeleteTextEntry(key_input_);
}

std::wstring TextInput::GetText() const { return platform::GetTextEntryText(key_input_); }

void TextInput::Activate() {
  platform::SetImeEnabled(true);
  platform::SetActiveTextEntry(key_input_);
  blink_ = 0;
  ime_rect_placed_ = false;
}

bool TextInput::IsActive() const {
  return key_input_ != -1 && platform::GetActiveTextEntry() == key_input_;
}

int32_t TextInput::CharWidth(wchar_t c) const {
  return font_ == -1 ? 0 : platform::GetCharWidth(static_cast<char32_t>(c), font_);
}

void TextInput::Update(InputState& input) {
  if (font_ == -1) font_ = GetSharedFont();
  const auto& keys = input.key_frames;
  const bool shift = keys[kKeyLeftShift] > 0 || keys[kKeyRightShift] > 0;
  const bool ctrl = keys[kKeyLeftCtrl] > 0 || keys[kKeyRightCtrl] > 0;
  const bool v = keys[kKeyV] > 0;
  const int32_t enter = keys[kKeyEnter];
  const int32_t up = keys[kKeyUp];
  const int32_t down = keys[kKeyDown];
  const std::wstring text = GetText();

  // Keyboard focus and Enter.
  if (!IsActive() && ctrl && v) {
    Activate();
  } else if (shift && enter > 0) {
    // The kit ends an input on Enter; Shift+Enter keeps it open.
    platform::SetActiveTextEntry(key_input_);
  } else if (enter == 1 && platform::GetTextEntryStatus(key_input_) == 1) {
    if (enter_callback_ && enter_callback_(unicode::Utf16ToUtf8(text))) {
      platform::SetTextEntryText(key_input_, L"");
    }
    platform::SetActiveTextEntry(key_input_);
  }

  if (Repeats(up)) {
    target_x_ = caret_x_ + 2;
    target_y_ = caret_y_ - line_height_ / 2;
  } else if (Repeats(down)) {
    target_x_ = caret_x_ + 2;
    target_y_ = caret_y_ + line_height_ + line_height_ / 2;
  }

  // A full input refuses the line feed: the kit would cut the text's last character to make
  // room for it.
  if (shift && Repeats(enter) && multiline_ &&
      Utf16Length(GetText()) < static_cast<size_t>(kMaxLength)) {
    std::wstring with_feed = GetText();
    const int cursor = std::clamp(platform::GetTextEntryCursor(key_input_), 0,
                                  static_cast<int>(with_feed.size()));
    with_feed.insert(static_cast<size_t>(cursor), 1, L'\n');
    platform::SetTextEntryText(key_input_, with_feed);
    platform::SetTextEntryCursor(key_input_, cursor + 1);
    platform::SetTextEntrySelection(key_input_, -1, -1);
  }

  const std::wstring current = GetText();
  if (!multiline_) {
    const size_t feed = current.find(L'\n');
    if (feed != std::wstring::npos)
      platform::SetTextEntryText(key_input_, current.substr(0, feed));
  }

  const auto width_of = [this](wchar_t c) { return CharWidth(c); };
  message_rows_ = BreakTextInputRows(message_, TextInputRowLimit(width_, line_height_), width_of);

  if (!IsActive()) {
    ime_rect_placed_ = false;
    return;
  }

  const int32_t cursor = platform::GetTextEntryCursor(key_input_);
  if (cursor != last_cursor_) blink_ = 0;
  last_cursor_ = cursor;

  candidates_.clear();
  selected_candidate_ = -1;
  TextInputLayoutRequest request;
  request.text = current;
  request.cursor = cursor;
  platform::ImeComposition composition;
  if (platform::GetImeComposition(&composition)) {
    const int n = static_cast<int>(composition.text.size());
    for (const auto& clause : composition.clauses) {
      const int start = std::clamp(clause.position, 0, n);
      const int length = std::clamp(clause.length, 0, n - start);
      request.clauses.push_back(composition.text.substr(start, length));
    }
    if (composition.clauses.empty() && n > 0) request.clauses.push_back(composition.text);
    selected_clause_ = composition.selected_clause;
    if (!composition.candidates.empty()) {
      candidates_ = composition.candidates;
      selected_candidate_ =
          std::clamp(composition.selected_candidate, 0, static_cast<int>(candidates_.size()) - 1);
    }
  }
  request.selected_clause = selected_clause_;
  request.message_rows = static_cast<int32_t>(message_rows_.size());
  request.box_width = width_;
  request.line_height = line_height_;
  request.target_x = target_x_;
  request.target_y = target_y_;

  TextInputLayout layout = LayOutTextInput(request, width_of);
  text_rows_ = std::move(layout.rows);
  composition_spans_ = std::move(layout.composition_spans);
  clause_spans_ = std::move(layout.clause_spans);
  caret_x_ = layout.caret_x;
  caret_y_ = layout.caret_y;
  if (layout.new_cursor >= 0) {
    platform::SetTextEntryCursor(key_input_, layout.new_cursor);
    target_x_ = target_y_ = -1;
  }
  height_ =
      static_cast<int32_t>(int64_t(message_rows_.size() + text_rows_.size()) * line_height_ + 12);
  PlaceImeWindow();

  // Nothing after the input sees the keys, but Tab and left Shift.
  for (int code = 0; code < 255; ++code) {
    if (code != kKeyTab && code != kKeyLeftShift) input.key_frames[code] = 0;
  }
}

TextInput::ImeRect TextInput::ImeAnchor() const {
  const int32_t ox = x_ + 8;
  const int32_t oy = y_ + 6;
  for (size_t r = 0; r < clause_spans_.size(); ++r) {
    const RowSpan s = clause_spans_[r];
    if (NonEmpty(s)) {
      return {ox + s.first, oy + static_cast<int32_t>(r) * line_height_, s.second - s.first,
              line_height_};
    }
  }
  return {ox + caret_x_, oy + caret_y_, kCaretWidth, line_height_};
}

void TextInput::PlaceImeWindow() {
  const ImeRect rect = ImeAnchor();
  if (ime_rect_placed_ && rect == ime_rect_) return;
  platform::SetImeInputRect(rect.x, rect.y, rect.width, rect.height);
  ime_rect_ = rect;
  ime_rect_placed_ = true;
}

void TextInput::Draw() {
  const bool active = IsActive();
  platform::SetBlendMode(
      inverted_ ? platform::BlendMode::kInvertSource : platform::BlendMode::kAlpha,
      active ? 255 : 150);
  DrawFrame(box_images_, 12, x_, y_, width_, height_);
  platform::SetBlendMode(platform::BlendMode::kNone, 0);

  const int ox = x_ + 8;
  const int oy = y_ + 6;
  const int lh = line_height_;

  bool composing = false;
  for (size_t r = 0; r < composition_spans_.size(); ++r) {
    const RowSpan s = composition_spans_[r];
    if (!NonEmpty(s)) continue;
    composing = true;
    platform::SetBlendMode(platform::BlendMode::kAlpha, 100);
    platform::DrawRectangle(ox + s.first, oy + int(r) * lh, ox + s.second, oy + int(r + 1) * lh, kCyan,
                      true);
  }
  window_anchor_x_ = window_anchor_y_ = -1;
  for (size_t r = 0; r < clause_spans_.size(); ++r) {
    const RowSpan s = clause_spans_[r];
    if (!NonEmpty(s)) continue;
    platform::SetBlendMode(platform::BlendMode::kAlpha, 100);
    platform::DrawRectangle(ox + s.first, oy + int(r) * lh, ox + s.second, oy + int(r + 1) * lh, kMagenta,
                      true);
    if (window_anchor_x_ == -1 && window_anchor_y_ == -1) {
      window_anchor_x_ = s.first;
      window_anchor_y_ = int(r + 1) * lh;
    }
  }
  platform::SetBlendMode(platform::BlendMode::kNone, 0);

  const platform::Color text_color = inverted_ ? kWhite : kBlack;
  if (font_ != -1) {
    platform::SetBlendMode(platform::BlendMode::kAlpha, 140);
    int r = 0;
    for (const auto& row : message_rows_) {
      platform::DrawText(ox, oy + r * lh - 3, row, text_color, font_);
      ++r;
    }
    platform::SetBlendMode(platform::BlendMode::kNone, 0);
    for (const auto& row : text_rows_) {
      platform::DrawText(ox, oy + r * lh, row, text_color, font_);
      ++r;
    }
  }

  if (!composing && active && blink_ < 30) {
    platform::DrawRectangle(ox + caret_x_, oy + caret_y_, ox + caret_x_ + kCaretWidth,
                            oy + caret_y_ + lh, text_color, true);
  }

  if (selected_candidate_ >= 0) DrawCandidates(ox, oy);
}

void TextInput::DrawCandidates(int ox, int oy) {
  const int lh = line_height_;
  const int count = static_cast<int>(candidates_.size());
  const int start = (selected_candidate_ / kCandidatesPerPage) * kCandidatesPerPage;
  const int end = std::min(count, start + kCandidatesPerPage);
  int inner_width = 120;
  for (int k = start; k < end; ++k) {
    if (font_ != -1)
      inner_width = std::max(inner_width, platform::GetTextWidth(candidates_[k], font_));
  }
  const int inner_height = (end - start) * lh;
  const int left = ox + window_anchor_x_;
  const int top = oy + window_anchor_y_ + inner_height < platform::GetScreenHeight() - 32
                      ? oy + window_anchor_y_ + 16
                      : oy + window_anchor_y_ - lh - inner_height - 16;
  if (inner_height > 0) {
    DrawFrame(window_images_, 12, left - 12, top - 12, inner_width + 24, inner_height + 24);
  }
  for (int k = start; k < end; ++k) {
    const int row_top = top + (k - start) * lh;
    if (k == selected_candidate_) {
      platform::SetBlendMode(platform::BlendMode::kAlpha, 100);
      platform::DrawRectangle(left - 2, row_top, left + inner_width + 2, row_top + lh, kMagenta, true);
      platform::SetBlendMode(platform::BlendMode::kNone, 0);
    }
    if (font_ != -1) platform::DrawText(left, row_top, candidates_[k], kBlack, font_);
  }
}
