/*
 * Lays out and draws a skinned frame with its children on top, and calls on_click_ on a press over
 * its screen rectangle once its children have seen the input.
 */
#include "client/ui/ui_button.h"

#include "client/ui/draw_frame.h"

UIButton::UIButton() : images_(ImageHandle::LoadDiv2x2(kSkin, kCorner, kCorner)) {}

void UIButton::ProcessInput(InputState& input) {
  ProcessInputChildren(input);
  if (ScreenRect().Contains(Input::mouse_x, Input::mouse_y) && input.left_frames == 1 &&
      on_click_) {
    on_click_();
  }
}

void UIButton::Update() { UpdatePosition(); }

void UIButton::Draw() {
  if (!visible_) return;
  const UIRect r = ScreenRect();
  DrawFrame(images_, kCorner, r.x, r.y, r.width, r.height);
  DrawChildren();
}
