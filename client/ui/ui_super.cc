/*
 * Implements the docking layout as free functions over a parent rectangle and a placement, so
 * widgets can replace single steps, plus UISuper's screen rectangle, stacking stamps and screen
 * size. Width and height are computed first, because the right-anchored, bottom-anchored and
 * centred positions need them. All stamps come from one counter in this file.
 */
#include "client/ui/ui_super.h"

#include "platform/window.h"

namespace {

// Sums and differences of script-set values may leave 32 bits; they wrap like the integers of
// the original layout instead of overflowing.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Each stamp increments the counter, wrapping from INT32_MAX to INT32_MIN.
int32_t stacking_counter = 0;

}  // namespace

bool StretchesHorizontally(int32_t docking) {
  return (docking & DOCKING_LEFT) && (docking & DOCKING_RIGHT);
}

bool StretchesVertically(int32_t docking) {
  return (docking & DOCKING_TOP) && (docking & DOCKING_BOTTOM);
}

int32_t DockedWidth(const UIRect& parent, const UIPlacement& p) {
  if (StretchesHorizontally(p.docking)) {
    // The stretched width is what the margins leave: a parent width of 800 with left and right 12
    // gives 776, and a parent narrower than its margins gives a negative width.
    return Wrap(int64_t{parent.width} - p.right - p.left);
  }
  return p.width;
}

int32_t DockedHeight(const UIRect& parent, const UIPlacement& p) {
  if (StretchesVertically(p.docking)) {
    return Wrap(int64_t{parent.height} - p.bottom - p.top);
  }
  return p.height;
}

int32_t DockedX(const UIRect& parent, const UIPlacement& p, int32_t width) {
  // Centring is tested before the right anchor, so it wins when both bits are set.
  if (p.docking & DOCKING_CENTER_X) {
    // Each half truncates separately: parent x 0, parent width 101 and a width of 50 give 50 - 25
    // = 25.
    return Wrap(int64_t{parent.x} + (int64_t{Half(parent.width)} - Half(width)));
  }
  if (p.docking & DOCKING_RIGHT) {
    // Parent x 0, parent width 800, right 12 and a width of 100 give x 688.
    return Wrap(int64_t{parent.x} + parent.width - p.right - width);
  }
  return Wrap(int64_t{parent.x} + p.left);
}

int32_t DockedY(const UIRect& parent, const UIPlacement& p, int32_t height) {
  if (p.docking & DOCKING_CENTER_Y) {
    return Wrap(int64_t{parent.y} + (int64_t{Half(parent.height)} - Half(height)));
  }
  if (p.docking & DOCKING_BOTTOM) {
    return Wrap(int64_t{parent.y} + parent.height - p.bottom - height);
  }
  return Wrap(int64_t{parent.y} + p.top);
}

UIRect LayOutRect(const UIRect& parent, const UIPlacement& p) {
  UIRect r;
  r.width = DockedWidth(parent, p);
  r.height = DockedHeight(parent, p);
  r.x = DockedX(parent, p, r.width);
  r.y = DockedY(parent, p, r.height);
  return r;
}

void UISuper::UpdatePosition() { SetLaidOutRect(LayOutRect(ScreenArea(), Placement())); }

UIRect UISuper::ScreenRect() const {
  // The offsets are added on each call rather than stored, so a drag moves the screen rectangle
  // without a new layout.
  return {Wrap(int64_t{rect_x_} + offset_x_), Wrap(int64_t{rect_y_} + offset_y_),
          Wrap(int64_t{rect_width_} + offset_width_), Wrap(int64_t{rect_height_} + offset_height_)};
}

void UISuper::SetLaidOutRect(const UIRect& r) {
  rect_x_ = r.x;
  rect_y_ = r.y;
  rect_width_ = r.width;
  rect_height_ = r.height;
}

void UISuper::Stamp() { z_order_ = NextStackingStamp(); }

int32_t UISuper::StackingCounter() { return stacking_counter; }

void UISuper::SetStackingCounter(int32_t value) { stacking_counter = value; }

int32_t UISuper::NextStackingStamp() {
  stacking_counter = Wrap(int64_t{stacking_counter} + 1);
  return stacking_counter;
}

UIRect UISuper::ScreenArea() {
  int width = 0;
  int height = 0;
  platform::GetScreenSize(&width, &height);
  return {0, 0, width, height};
}
