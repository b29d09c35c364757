#include "client/script/input_box.h"

#include <algorithm>
#include <utility>

#include "client/manager_accessor.h"
#include "client/script/card.h"
#include "client/script/card_manager.h"
#include "client/script/card_storage.h"
#include "client/ui/draw_frame.h"
#include "client/ui/shared_font.h"
#include "common/unicode.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/text_entry.h"
#include "platform/window.h"

namespace {

// Both edges count as inside.
bool Inside(int64_t px, int64_t py, int64_t x, int64_t y, int64_t width, int64_t height) {
  return x <= px && px <= x + width && y <= py && py <= y + height;
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

InputBox::InputBox(std::shared_ptr<ManagerAccessor> accessor)
    : font_(GetSharedFont()),
      frame_images_(ImageHandle::LoadDiv2x2(kFrameSkin, 24, 24)),
      tab_images_(ImageHandle::LoadDiv2x2(kTabSkin, 12, 12)),
      inactive_tab_images_(ImageHandle::LoadDiv2x2(kInactiveTabSkin, 12, 12)),
      script_icon_(ImageHandle::Load(kScriptIcon)),
      accessor_(std::move(accessor)) {
  // The console card has no folder and no scripts, and does not start by itself.
  CardMetadata console;
  console.name = kConsoleCardName;
  console.autorun = false;
  console_card_ = std::make_shared<Card>(accessor_, "", std::move(console), std::vector<std::string>{},
                                         CardStorage::Origin::kBuiltIn);
  int sw = 0;
  int sh = 0;
  platform::GetScreenSize(&sw, &sh);
  width_ = std::min(static_cast<int32_t>(0.4 * sw), kMaxWidth);
  x_ = (sw - width_) / 2;
  height_ = Clamp32(int64_t{text_input_.height_} + 52);
  y_ = Clamp32(int64_t{sh} - height_ - 16);
  selected_tab_ = 0;
  Focus();
  if (auto cards = accessor_ ? accessor_->GetCardManager() : nullptr) cards->AddCard(console_card_);
  text_input_.enter_callback_ = [this](const std::string& line) { return OnEnter(line); };
}

InputBox::~InputBox() {
  ReleaseFocus();
  text_input_.enter_callback_ = nullptr;
}

void InputBox::RebuildTabs() {
  tabs_.clear();
  auto cards = accessor_ ? accessor_->GetCardManager() : nullptr;
  if (!cards) return;
  for (const std::shared_ptr<Card>& card : cards->cards()) {
    if (!card->IsInputEnabled() || !card->HasEnterHandler()) continue;
    TabRecord tab;
    tab.card = card;
    tab.label = unicode::Utf8ToUtf16(card->GetName());
    if (tab.label.size() > kMaxTabLabelLength) {
      tab.label.resize(kMaxTabLabelLength);
      tab.label += L"\u2026";
    }
    tabs_.push_back(std::move(tab));
  }
}

void InputBox::Focus() {
  if (HasFocus()) return;
  platform::SetImeEnabled(true);
  platform::SetActiveTextEntry(text_input_.key_input_);
  text_input_.blink_ = 0;
}

void InputBox::ReleaseFocus() {
  if (!HasFocus()) return;
  platform::SetImeEnabled(false);
  platform::RestartTextEntry(text_input_.key_input_);
  platform::SetActiveTextEntry(-1);
}

bool InputBox::HasFocus() const { return text_input_.IsActive(); }

void InputBox::AdvanceCaretBlink() { text_input_.blink_ = (text_input_.blink_ + 1) % 60; }

void InputBox::LayoutTabs() {
  if (font_ == -1) font_ = GetSharedFont();
  int64_t offset = 0;
  for (TabRecord& tab : tabs_) {
    const int32_t label_width = font_ == -1 ? 0 : platform::GetTextWidth(tab.label, font_);
    tab.x = Clamp32(int64_t{x_} + 21 + offset);
    tab.y = Clamp32(int64_t{y_} - 3);
    tab.width = Clamp32(int64_t{label_width} + 18);
    tab.height = kTabBaseHeight + 20;
    offset += int64_t{tab.width} - 3;
  }
  console_tab_.x = Clamp32(int64_t{x_} + width_ - 55);
  console_tab_.y = Clamp32(int64_t{y_} - 3);
  console_tab_.width = 34;
  console_tab_.height = kTabBaseHeight + 20;
}

bool InputBox::OnEnter(const std::string& line) {
  if (line.empty()) {
    ReleaseFocus();
    return true;
  }
  if (selected_tab_ == -1) {
    // The line runs on the console card's thread in its turn; its result is made into text there
    // and shown when the run ends, if the box still exists then.
    Card* card = console_card_.get();
    std::weak_ptr<InputBox*> box = self_;
    card->DeliverEvent([card, line, box] {
      std::wstring message;
      card->environment().RunWithTimeLimit([&](v8::Local<v8::Context> context) {
        card->Execute(line, kConsoleScriptName,
                      [&](v8::Local<v8::Value> value, const std::string& error) {
                        message = ResultText(context, value, error);
                      });
      });
      card->PostToMainThread([box, message = std::move(message)] {
        if (auto alive = box.lock()) (*alive)->ShowResult(message);
      });
    }, line.size());
    return true;
  }
  if (selected_tab_ >= 0 && static_cast<size_t>(selected_tab_) < tabs_.size()) {
    if (std::shared_ptr<Card> card = tabs_[static_cast<size_t>(selected_tab_)].card.lock()) {
      card->OnEnter(line);
    }
  }
  return true;
}

std::wstring InputBox::ResultText(v8::Local<v8::Context> context, v8::Local<v8::Value> value,
                                  const std::string& error) {
  std::wstring message;
  if (!error.empty()) {
    message = unicode::Utf8ToUtf16(unicode::AnsiToUtf8(error));
  } else if (!value.IsEmpty()) {
    std::string text;
    // A value without a string form (a Symbol, an object without a prototype, a throwing
    // toString) shows the conversion's error instead.
    if (ScriptEnvironment::ValueToText(context, value, &text)) {
      message = L"=> " + unicode::Utf8ToUtf16(text);
    } else {
      message = unicode::Utf8ToUtf16(text);
    }
  }
  if (message.size() > kMaxResultLength) {
    message.resize(kMaxResultLength);
    message += L"...";
  }
  return message;
}

void InputBox::ShowResult(const std::wstring& message) {
  console_tab_.message = message;
  // Another tab may have been selected while the line ran: its own message stays.
  if (selected_tab_ == -1) text_input_.message_ = console_tab_.message;
}

void InputBox::SelectTab(int32_t index) {
  const std::wstring line = text_input_.GetText();
  if (selected_tab_ == -1) {
    console_tab_.saved_text = line;
  } else if (!tabs_.empty() && selected_tab_ >= 0 &&
             static_cast<size_t>(selected_tab_) < tabs_.size()) {
    tabs_[static_cast<size_t>(selected_tab_)].saved_text = line;
  }
  selected_tab_ = index;
  if (index == -1) {
    platform::SetTextEntryText(text_input_.key_input_, console_tab_.saved_text);
    text_input_.message_ = console_tab_.message;
    text_input_.inverted_ = true;
  } else if (!tabs_.empty() && index >= 0 && static_cast<size_t>(index) < tabs_.size()) {
    const TabRecord& tab = tabs_[static_cast<size_t>(index)];
    platform::SetTextEntryText(text_input_.key_input_, tab.saved_text);
    text_input_.message_ = tab.message;
    text_input_.inverted_ = false;
  }
}

void InputBox::Update(InputState& input) {
  const auto& keys = input.key_frames;
  const bool escape = keys[kKeyEscape] > 0;
  const bool shift = keys[kKeyLeftShift] > 0 || keys[kKeyRightShift] > 0;
  const bool v = keys[kKeyV] > 0;
  const bool ctrl = keys[kKeyLeftCtrl] > 0 || keys[kKeyRightCtrl] > 0;
  const bool enter = keys[kKeyEnter] == 1;
  const bool was_empty = text_input_.GetText().empty();

  text_input_.Update(input);

  if (HasFocus()) {
    if (escape || (enter && !shift && was_empty)) ReleaseFocus();
  } else if (enter || (ctrl && v)) {
    Focus();
  }

  ProcessTabClicks(input);
  ProcessMouse(input);
  LayoutTabs();

  int sw = 0;
  int sh = 0;
  platform::GetScreenSize(&sw, &sh);
  // A frame whose bottom edge lies low on the screen (as it does where it starts) keeps that
  // edge and grows upwards; one higher up keeps its top and grows downwards.
  const int64_t new_height = int64_t{text_input_.height_} + 52;
  if (int64_t{y_} + height_ > int64_t{sh} - 36) y_ = Clamp32(int64_t{y_} + height_ - new_height);
  height_ = Clamp32(new_height);

  text_input_.x_ = Clamp32(int64_t{x_} + 8);
  text_input_.y_ = Clamp32(int64_t{y_} + 36);
  text_input_.width_ = Clamp32(int64_t{width_} - 16);

  if (HasFocus()) {
    for (int code = 0; code < 255; ++code) {
      if (code != kKeyTab && code != kKeyLeftShift) input.key_frames[code] = 0;
    }
  }
}

void InputBox::ProcessTabClicks(const InputState& input) {
  if (input.left_frames != 1) return;
  const int32_t mx = Input::mouse_x;
  const int32_t my = Input::mouse_y;
  for (size_t i = 0; i < tabs_.size(); ++i) {
    const TabRecord& tab = tabs_[i];
    if (Inside(mx, my, tab.x, tab.y, tab.width, tab.height)) SelectTab(static_cast<int32_t>(i));
  }
  if (Inside(mx, my, console_tab_.x, console_tab_.y, console_tab_.width, console_tab_.height)) {
    SelectTab(-1);
  }
}

void InputBox::ProcessMouse(InputState& input) {
  const int32_t mx = Input::mouse_x;
  const int32_t my = Input::mouse_y;
  int sw = 0;
  int sh = 0;
  platform::GetScreenSize(&sw, &sh);
  const bool inside = Inside(mx, my, x_, y_, width_, height_);
  const bool grip = Inside(mx, my, int64_t{x_} + width_ - 18, int64_t{y_} + height_ - 18, 18, 18);
  const bool dragging = move_grab_x_ != -1 || move_grab_y_ != -1;
  const bool widening = resize_grab_x_ != -1 || resize_grab_y_ != -1;
  if (input.left_down) {
    if (!Input::prev_left_down) {
      if (!dragging && inside && !grip) {
        move_grab_x_ = Clamp32(int64_t{mx} - x_);
        move_grab_y_ = Clamp32(int64_t{my} - y_);
      }
      if (!widening && grip) {
        resize_grab_x_ = Clamp32(int64_t{x_} + width_ - mx);
        resize_grab_y_ = Clamp32(int64_t{y_} + height_ - my);
      }
    }
    if (inside) {
      Focus();
    } else if (move_grab_x_ == -1 && move_grab_y_ == -1 && resize_grab_x_ == -1 &&
               resize_grab_y_ == -1) {
      ReleaseFocus();
    }
  } else {
    move_grab_x_ = move_grab_y_ = -1;
    resize_grab_x_ = resize_grab_y_ = -1;
  }
  if (move_grab_x_ != -1 || move_grab_y_ != -1) {
    int64_t x = int64_t{mx} - move_grab_x_;
    x = std::min<int64_t>(std::max<int64_t>(x, 0), int64_t{sw} - width_);
    int64_t y = int64_t{my} - move_grab_y_;
    y = std::min<int64_t>(std::max<int64_t>(y, 0), int64_t{sh} - height_);
    x_ = Clamp32(x);
    y_ = Clamp32(y);
    input.left_down = 0;
    input.left_frames = 0;
  } else if (resize_grab_x_ != -1 || resize_grab_y_ != -1) {
    int64_t width = int64_t{mx} + resize_grab_x_ - x_;
    width = std::min<int64_t>(std::max<int64_t>(width, kMinWidth), int64_t{sw} - x_);
    width_ = Clamp32(width);
    input.left_down = 0;
    input.left_frames = 0;
  }
}

void InputBox::DrawFrame() {
  platform::SetBlendMode(platform::BlendMode::kAdd, HasFocus() ? 255 : 150);
  ::DrawFrame(frame_images_, 24, x_, y_, width_, height_);
  platform::SetBlendMode(platform::BlendMode::kNone, 0);
}

void InputBox::DrawTabs() {
  platform::SetClipRect(x_, console_tab_.y, console_tab_.x, console_tab_.y + console_tab_.height);
  for (size_t i = 0; i < tabs_.size(); ++i) {
    const TabRecord& tab = tabs_[i];
    const bool selected = static_cast<int32_t>(i) == selected_tab_;
    ::DrawFrame(selected ? tab_images_ : inactive_tab_images_, 12, tab.x, tab.y, tab.width,
                tab.height);
    if (font_ == -1) continue;
    platform::SetBlendMode(platform::BlendMode::kAlpha, 100);
    platform::DrawText(tab.x + 9, y_ + 8, tab.label, platform::Rgb(255, 255, 255), font_);
    platform::SetBlendMode(platform::BlendMode::kNone, 0);
    platform::DrawText(tab.x + 9, y_ + 7, tab.label, platform::Rgb(0, 0, 0), font_);
  }
  platform::ResetClipRect();
  platform::SetBrightness(210, 47, 47);
  ::DrawFrame(selected_tab_ == -1 ? tab_images_ : inactive_tab_images_, 12, console_tab_.x,
              console_tab_.y, console_tab_.width, console_tab_.height);
  platform::SetBrightness(255, 255, 255);
  if (script_icon_ && script_icon_->handle() != -1) {
    platform::DrawImage(x_ + width_ - 46, y_ + 7, script_icon_->handle(), true);
  }
}

void InputBox::Draw() {
  DrawFrame();
  DrawTabs();
  text_input_.Draw();
}
