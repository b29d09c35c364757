/*
 * Each update stacks the items top to bottom through their vertical offsets, records which items
 * cross the visible height, and derives the scroll limit and thumb from the total content height.
 * Input reaches the items when the mouse is strictly between the list's top and bottom, then
 * drives thumb dragging or wheel scrolling. Draw uses the visible range of the last update,
 * clipped to the list. A scroll_y set by a script waits in pending_scroll_ until the end of the
 * next update.
 */
#include "client/ui/ui_list.h"

#include <algorithm>

#include "client/ui/draw_frame.h"
#include "client/ui/widget_members.h"
#include "client/v8_text.h"
#include "platform/draw2d.h"

namespace {

void GetScrollY(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  if (auto w = widget_members::Receiver<UIList>(info.GetIsolate(), info.Holder())) {
    info.GetReturnValue().Set(w->scroll_y_);
  }
}

// A new position waits for the next update; a negative one has no effect.
void SetScrollY(v8::Local<v8::String>, v8::Local<v8::Value> value,
                const v8::PropertyCallbackInfo<void>& info) {
  auto w = widget_members::Receiver<UIList>(info.GetIsolate(), info.Holder());
  if (!w) return;
  auto v = widget_members::ToInt32(info.GetIsolate()->GetCurrentContext(), value);
  if (v && *v >= 0) w->pending_scroll_ = *v;
}

}  // namespace

UIList::UIList() : images_(ImageHandle::LoadDiv2x2(kThumbSkin, kThumbCorner, kThumbCorner)) {}

UIList::~UIList() {
  for (auto& item : items_) item.Reset();
}

// Empties items_ before the base releases its own handles, so later updates, input passes and
// draws find no items.
void UIList::ReleaseScriptHandles() {
  for (auto& item : items_) item.Reset();
  items_.clear();
  UIBase::ReleaseScriptHandles();
}

// kItems selects items_; every other list is the base's.
std::vector<v8::Global<v8::Object>>* UIList::LinkListOf(LinkList list) {
  return list == LinkList::kItems ? &items_ : UIBase::LinkListOf(list);
}

void UIList::Update() {
  UpdatePosition();
  WalkGuard guard;
  // When the guard refuses the walk, only the list's own layout is done: the visible range, scroll
  // limit and thumb keep their former values.
  if (!guard.ok()) return;
  const int32_t visible = ScreenRect().height;
  // Items start at minus the scroll position: a scroll of 30 puts the first item's top 30 pixels
  // above the list's top.
  int64_t y = -int64_t{scroll_y_};
  int64_t content = 0;
  first_visible_ = last_visible_ = -1;
  const auto items = Snapshot(items_);
  for (size_t k = 0; k < items.size(); ++k) {
    UIBase& item = *items[k];
    // The -12 cancels the default top margin, so an item with default margins sits at the
    // list's top plus the heights of the items above it, minus the scroll.
    item.offset_y_ = static_cast<int32_t>(y - 12);
    item.Update();
    const int64_t h = item.ScreenRect().height;
    content += h;
    y += h;
    // y is now the item's bottom relative to the list's top. With heights of 40, scroll 50 and
    // visible 100, the bottoms -10, 30, 70 and 110 give first 1 and last 3.
    if (first_visible_ < 0 && y > 0) {
      first_visible_ = static_cast<int32_t>(k);
    } else if (y > visible && last_visible_ < 0) {
      last_visible_ = static_cast<int32_t>(k);
    }
  }
  // When no bottom passes the visible height, drawing runs to the last item; with no items this is
  // -1, and first_visible_ stays -1 as well.
  if (last_visible_ < 0) last_visible_ = static_cast<int32_t>(items.size()) - 1;
  scroll_max_ = ListScrollMax(content, visible);
  // The thumb uses scroll_y_ before the pending position is applied, so a script's scroll shows in
  // the thumb one update later.
  const ListThumb thumb = ComputeListThumb(content, visible, scroll_y_, scroll_max_);
  thumb_height_ = thumb.height;
  thumb_y_ = thumb.y;
  if (pending_scroll_ >= 0) {
    // Capped by this update's limit: a request of 10000 with a limit of 400 gives 400.
    scroll_y_ = std::min(pending_scroll_, scroll_max_);
    pending_scroll_ = -1;
  }
}

void UIList::ProcessInput(InputState& input) {
  const UIRect r = ScreenRect();
  const int32_t mx = Input::mouse_x;
  const int32_t my = Input::mouse_y;
  const int64_t right = r.Right();
  const int64_t thumb_top = int64_t{r.y} + thumb_y_;

  // Strict bounds: a mouse exactly on the top or bottom edge passes nothing to the items, unlike
  // Contains.
  if (r.y < my && my < int64_t{r.y} + r.height) {
    WalkGuard guard;
    if (guard.ok())
      for (auto& item : Snapshot(items_)) item->ProcessInput(input);
  }

  // The thumb column runs from 22 to 6 pixels left of the right edge, the 16-pixel width that Draw
  // uses.
  const bool on_thumb =
      right - 22 <= mx && mx <= right - 6 && thumb_top <= my && my <= thumb_top + thumb_height_;
  if (on_thumb && input.left_frames == 1) BringToFront();

  if (input.left_down == 0) {
    thumb_grab_ = -1;
  } else if (Input::prev_left_down == 0 && thumb_grab_ < 0 && on_thumb) {
    thumb_grab_ = static_cast<int32_t>(my - thumb_top);
  }

  if (thumb_grab_ >= 0) {
    scroll_y_ =
        ScrollFromThumbDrag(int64_t{my} - r.y - thumb_grab_, r.height, thumb_height_, scroll_max_);
    // Takes the press out of the record so widgets reading it after the list see no press.
    input.left_down = 0;
    input.left_frames = 0;
  } else if (r.Contains(mx, my) && input.wheel != 0) {
    // Each wheel unit is 20 pixels, and a positive wheel scrolls up: wheel 2 from scroll 100 gives
    // 60. The wheel is cleared so an enclosing list, which handles its items first, does not
    // scroll too.
    scroll_y_ = ClampScroll(int64_t{scroll_y_} - int64_t{kWheelStep} * input.wheel, scroll_max_);
    input.wheel = 0;
  }
  // Clamped on every input pass, so a limit that shrank in the last update pulls the position back
  // without any scrolling.
  scroll_y_ = ClampScroll(scroll_y_, scroll_max_);
}

void UIList::Draw() {
  if (!visible_) return;
  const UIRect r = ScreenRect();
  if (first_visible_ >= 0) {
    // Clip to the list inside whatever area the caller set, and give that area back after:
    // a list inside a list still clips to both.
    int x1, y1, x2, y2;
    platform::GetClipRect(&x1, &y1, &x2, &y2);
    const int cx1 = std::max<int>(x1, r.x);
    const int cy1 = std::max<int>(y1, r.y);
    const int cx2 = static_cast<int>(std::min<int64_t>(x2, r.Right()));
    const int cy2 = static_cast<int>(std::min<int64_t>(y2, r.Bottom()));
    WalkGuard guard;
    if (guard.ok() && cx1 < cx2 && cy1 < cy2) {
      platform::SetClipRect(cx1, cy1, cx2, cy2);
      const auto items = Snapshot(items_);
      // Capped at the snapshot's size so a list shorter than at the last update is not read past
      // its end.
      const int32_t last = std::min<int32_t>(last_visible_, int32_t(items.size()) - 1);
      for (int32_t k = first_visible_; k <= last; ++k) items[k]->Draw();
      platform::SetClipRect(x1, y1, x2, y2);
    }
  }
  if (thumb_height_ > 0) {
    DrawFrame(images_, kThumbCorner, r.Right() - 22, r.y + thumb_y_, 16, thumb_height_);
  }
}

void UIList::RegisterMembers(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance) {
  UIBase::RegisterMembers(isolate, instance);
  widget_members::AddMethod(isolate, instance, "addItem", AddMember<LinkList::kItems>);
  widget_members::AddMethod(isolate, instance, "removeItem", RemoveMember<LinkList::kItems>);
  instance->SetAccessor(v8_text::Name(isolate, "scroll_y"), GetScrollY, SetScrollY);
}
