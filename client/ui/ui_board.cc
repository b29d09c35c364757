/*
 * Moves, resizes, raises and draws a board each frame. On the first frame of a press, ProcessInput
 * records where the mouse grabbed, measured from an offset. While the button stays down, it sets
 * that offset from the mouse and takes the press out of the record. A released button clears both
 * grabs. Update lays the board out, then its children, and Draw paints the additive-blended frame
 * beneath them.
 */
#include "client/ui/ui_board.h"

#include "client/ui/draw_frame.h"
#include "client/ui/widget_members.h"
#include "platform/draw2d.h"

namespace {

// Subtracts in 64 bits and then converts to 32, so large mouse positions and offsets wrap instead
// of overflowing: Diff(INT32_MIN, 1) gives INT32_MAX.
int32_t Diff(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} - b); }

}  // namespace

UIBoard::UIBoard() : images_(ImageHandle::LoadDiv2x2(kSkin, kCorner, kCorner)) {}

void UIBoard::ProcessInput(InputState& input) {
  // Children get the input first, so a child that clears the press (a board or a dragged list
  // thumb does) neither raises nor drags this board.
  ProcessInputChildren(input);

  const int32_t mx = Input::mouse_x;
  const int32_t my = Input::mouse_y;
  const UIRect screen = ScreenRect();
  const int64_t right = screen.Right();
  const int64_t bottom = screen.Bottom();
  const bool inside = screen.Contains(mx, my);
  // The resize square is measured inward from the screen rectangle's bottom-right, edges included:
  // with right 300 and bottom 200, a press at (285, 190) resizes, while (281, 190) moves.
  const bool corner =
      right - kResizeCorner <= mx && mx <= right && bottom - kResizeCorner <= my && my <= bottom;
  // Only a left_frames of 1 counts as a press, so grabs are set on that frame alone and held
  // frames keep them.
  const bool pressed = input.left_frames == 1;

  if (inside && pressed) BringToFront();

  if (input.left_down == 0) {
    move_grab_x_ = move_grab_y_ = -1;
    resize_grab_x_ = resize_grab_y_ = -1;
  } else if (pressed) {
    if (!Moving() && inside && !corner) {
      // The grab is the mouse's distance from the offset: offset 10 and a press at 110 give grab
      // 100, and the mouse at 150 then gives offset 50.
      move_grab_x_ = Diff(mx, offset_x_);
      move_grab_y_ = Diff(my, offset_y_);
    }
    if (!Resizing() && corner) {
      resize_grab_x_ = Diff(mx, offset_width_);
      resize_grab_y_ = Diff(my, offset_height_);
    }
  }

  if (Moving()) {
    offset_x_ = Diff(mx, move_grab_x_);
    offset_y_ = Diff(my, move_grab_y_);
    // Takes the press out of the record, so code reading it after this board sees no press.
    input.left_down = 0;
    input.left_frames = 0;
  } else if (Resizing()) {
    offset_width_ = Diff(mx, resize_grab_x_);
    offset_height_ = Diff(my, resize_grab_y_);
    input.left_down = 0;
    input.left_frames = 0;
    // The offset is clamped after being set from the mouse, and the grab stays, so the size stops
    // at a bound and follows the mouse again once it comes back.
    BoundSize();
  }
}

void UIBoard::BoundSize() {
  // Bounds measure the requested size, not the laid-out one. A minimum above the maximum
  // leaves the width at the minimum and the height at the maximum.
  if (int64_t{width_} + offset_width_ < min_width_) {
    // With width_ 200 and min 100, an offset of -150 (size 50) becomes -100, so the requested size
    // is exactly 100.
    offset_width_ = Diff(min_width_, width_);
  } else if (int64_t{width_} + offset_width_ > max_width_) {
    offset_width_ = Diff(max_width_, width_);
  }
  if (int64_t{height_} + offset_height_ < min_height_) {
    offset_height_ = Diff(min_height_, height_);
  }
  if (int64_t{height_} + offset_height_ > max_height_) {
    offset_height_ = Diff(max_height_, height_);
  }
}

void UIBoard::Update() {
  UpdatePosition();
  UpdateChildren();
}

void UIBoard::Draw() {
  if (!visible_) return;
  const UIRect r = ScreenRect();
  platform::SetBlendMode(platform::BlendMode::kAdd, 255);
  DrawFrame(images_, kCorner, r.x, r.y, r.width, r.height);
  // The blend goes back to none before the children draw, so only the frame is added.
  platform::SetBlendMode(platform::BlendMode::kNone, 0);
  DrawChildren();
}

void UIBoard::RegisterMembers(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance) {
  using widget_members::AddInt32Accessor;
  // BoundSize runs only on resize frames, so bounds changed by a script take effect at the next
  // resize drag.
  UIBase::RegisterMembers(isolate, instance);
  AddInt32Accessor<UIBoard, &UIBoard::max_width_>(isolate, instance, "max_width");
  AddInt32Accessor<UIBoard, &UIBoard::min_width_>(isolate, instance, "min_width");
  AddInt32Accessor<UIBoard, &UIBoard::max_height_>(isolate, instance, "max_height");
  AddInt32Accessor<UIBoard, &UIBoard::min_height_>(isolate, instance, "min_height");
}
