#include "client/ui/ui_label.h"

#include <algorithm>
#include <numeric>

#include "client/ui/shared_font.h"
#include "client/ui/widget_binding.h"
#include "client/ui/widget_members.h"
#include "client/ui/widget_text.h"
#include "client/v8_text.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/draw2d.h"
#include "platform/font.h"

namespace {

// Converts a value to its string form; nothing when the conversion throws.
bool ValueText(v8::Isolate* isolate, v8::Local<v8::Value> value, std::string* text) {
  v8::Local<v8::String> s;
  if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&s)) return false;
  *text = v8_text::Utf8(isolate, s);
  return true;
}

void GetTextMember(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (auto w = widget_members::Receiver<UILabel>(info.GetIsolate(), info.Holder())) {
    info.GetReturnValue().Set(v8_text::New(info.GetIsolate(), unicode::Utf16ToUtf8(w->text_)));
  }
}

void SetTextMember(v8::Local<v8::String>, v8::Local<v8::Value> value,
                   const v8::PropertyCallbackInfo<void>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  auto w = widget_members::Receiver<UILabel>(isolate, info.Holder());
  v8::Local<v8::String> text;
  if (!w || !value->ToString(isolate->GetCurrentContext()).ToLocal(&text)) return;
  w->SetScriptText(isolate, text);
}

template <UIColor UILabel::*Field>
void GetColor(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (auto w = widget_members::Receiver<UILabel>(info.GetIsolate(), info.Holder())) {
    info.GetReturnValue().Set(v8_text::New(info.GetIsolate(), FormatColorText((*w).*Field)));
  }
}

template <UIColor UILabel::*Field>
void SetColor(v8::Local<v8::String>, v8::Local<v8::Value> value,
              const v8::PropertyCallbackInfo<void>& info) {
  auto w = widget_members::Receiver<UILabel>(info.GetIsolate(), info.Holder());
  std::string text;
  if (w && ValueText(info.GetIsolate(), value, &text)) (*w).*Field = ParseColorText(text);
}

}  // namespace

UILabel::UILabel() : font_(GetSharedFont()) {}

UILabel::~UILabel() { ReturnShare(); }

void UILabel::ReturnShare() {
  if (budget_) budget_->Give(share_);
  share_ = 0;
}

void UILabel::SetScriptText(v8::Isolate* isolate, v8::Local<v8::String> text) {
  ReturnShare();
  if (!budget_) budget_ = widget_binding::TextBudgetOf(isolate);
  const size_t wanted = std::min<size_t>(static_cast<size_t>(text->Length()), kMaxWidgetTextUnits);
  const size_t granted = budget_ ? budget_->Take(wanted) : wanted;
  // Only as much of the script's string is read as the label keeps.
  std::wstring kept = WidgetTextFromScript(isolate, text, granted);
  const size_t units = WidgetTextUnits(kept);
  if (budget_) budget_->Give(granted - units);  // a pair left out at the cut
  SetText(kept);
  share_ = budget_ ? units : 0;
}

void UILabel::SetText(const std::wstring& text) {
  if (font_ == -1) font_ = GetSharedFont();
  ReturnShare();
  text_ = CutWidgetText(text);
  text_.shrink_to_fit();
  // Fresh widths and rows, each of its new text's size: a shorter text gives back what the
  // longer one took, and the rows never point past the text, even before the next layout.
  std::vector<int32_t> widths;
  widths.reserve(text_.size());
  if (font_ != -1) {
    for (int w : platform::GetCharWidths(text_, font_)) widths.push_back(w);
  }
  widths.resize(text_.size(), 0);
  char_widths_.swap(widths);
  rows_ = BreakLabelRows(text_, char_widths_, row_limit_);
}

void UILabel::UpdatePosition() {
  const UIRect parent = ParentRect();
  const UIPlacement p = Placement();
  if (StretchesHorizontally(docking_)) {
    rect_width_ = DockedWidth(parent, p);
  } else if (width_ > 0) {
    rect_width_ = width_;
  } else {
    const int64_t sum = std::accumulate(char_widths_.begin(), char_widths_.end(), int64_t{0});
    rect_width_ = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  }
  row_limit_ = static_cast<int32_t>(int64_t{rect_width_} + offset_width_);
  rows_ = BreakLabelRows(text_, char_widths_, row_limit_);
  if (StretchesVertically(docking_)) {
    rect_height_ = DockedHeight(parent, p);
  } else {
    rect_height_ =
        static_cast<int32_t>(std::min<int64_t>(int64_t(rows_.size()) * kRowHeight, INT32_MAX));
  }
  rect_x_ = static_cast<int32_t>(int64_t{parent.x} + left_);
  rect_y_ = DockedY(parent, p, rect_height_);
}

void UILabel::ProcessInput(InputState& input) {
  if (onclick_.IsEmpty() || input.left_frames != 1) return;
  if (!ScreenRect().Contains(Input::mouse_x, Input::mouse_y)) return;
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  // The call is handed to the engine instance's owner, which makes it in its turn (on its own
  // thread, under its time limit): it keeps only a weak view of the label and finds the handler
  // and the context when it runs.
  std::weak_ptr<UISuper> weak = weak_from_this();
  widget_binding::RunHandler(isolate, [weak, isolate] {
    auto self = std::static_pointer_cast<UILabel>(weak.lock());
    if (self) self->CallOnClick(isolate);
  });
}

void UILabel::CallOnClick(v8::Isolate* isolate) {
  if (onclick_.IsEmpty()) return;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (context.IsEmpty()) return;
  v8::Local<v8::Function> handler = onclick_.Get(isolate);
  v8::TryCatch try_catch(isolate);
  if (handler->Call(context, context->Global(), 0, nullptr).IsEmpty() && try_catch.HasCaught() &&
      !try_catch.HasTerminated()) {
    const std::optional<std::string> error = v8_text::TryUtf8(isolate, try_catch.Exception());
    // As far as its first NUL: the line stays one line.
    Logger::Error("Error: %s", EscapeLogText(error ? error->c_str() : "(unprintable error)"));
  }
}

void UILabel::Draw() {
  if (!visible_) return;
  const UIRect r = ScreenRect();
  if (bgcolor_.alpha != 0) {
    platform::SetBlendMode(platform::BlendMode::kAlpha, bgcolor_.alpha);
    platform::DrawRectangle(r.x, r.y, r.Right(), r.Bottom(),
                      platform::Rgb(bgcolor_.red, bgcolor_.green, bgcolor_.blue), true);
  }
  platform::SetBlendMode(platform::BlendMode::kNone, 0);
  if (font_ == -1) return;
  const platform::Color color = platform::Rgb(color_.red, color_.green, color_.blue);
  // Only what can show inside the drawing area is handed to the font: rows above or below it
  // are skipped, and of a row only the characters that reach into it.
  int clip_x1 = 0, clip_y1 = 0, clip_x2 = 0, clip_y2 = 0;
  platform::GetClipRect(&clip_x1, &clip_y1, &clip_x2, &clip_y2);
  for (size_t k = 0; k < rows_.size(); ++k) {
    const int64_t y = r.y + 1 + kRowHeight * int64_t(k);
    if (y >= clip_y2) break;
    if (y + kRowHeight <= clip_y1) continue;
    const LabelSpan span = VisibleLabelSpan(rows_[k], char_widths_, r.x, clip_x1, clip_x2);
    if (span.end <= span.start) continue;
    platform::DrawText(static_cast<int>(span.x), static_cast<int>(y),
                       text_.substr(span.start, span.end - span.start), color, font_);
  }
}

void UILabel::RegisterMembers(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance) {
  UIBase::RegisterMembers(isolate, instance);
  instance->SetAccessor(v8_text::Name(isolate, "text"), GetTextMember, SetTextMember);
  instance->SetAccessor(v8_text::Name(isolate, "bgcolor"), GetColor<&UILabel::bgcolor_>,
                        SetColor<&UILabel::bgcolor_>);
  instance->SetAccessor(v8_text::Name(isolate, "color"), GetColor<&UILabel::color_>,
                        SetColor<&UILabel::color_>);
}
