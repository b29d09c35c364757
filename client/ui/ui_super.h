#pragma once
// The rectangle every on-screen widget is: a requested size, four margins and docking flags,
// laid out each frame against the screen or against a parent rectangle. A widget's screen
// rectangle is its laid-out rectangle plus its offsets (drags of boards, a list's stacking).
#include <cstdint>
#include <memory>

// How a widget is placed inside its parent rectangle. Other bits are stored and ignored.
enum DockingFlags : int32_t {
  DOCKING_TOP = 1,
  DOCKING_LEFT = 2,
  DOCKING_RIGHT = 4,
  DOCKING_BOTTOM = 8,
  DOCKING_CENTER_X = 16,
  DOCKING_CENTER_Y = 32,
};

struct UIRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  int32_t Right() const { return static_cast<int32_t>(int64_t{x} + width); }
  int32_t Bottom() const { return static_cast<int32_t>(int64_t{y} + height); }
  // Both edges count as inside.
  bool Contains(int32_t px, int32_t py) const {
    return int64_t{x} <= px && px <= int64_t{x} + width && int64_t{y} <= py &&
           py <= int64_t{y} + height;
  }
  bool operator==(const UIRect&) const = default;
};

// The size and placement a widget asks for.
struct UIPlacement {
  int32_t width = 100;
  int32_t height = 100;
  int32_t top = 12;
  int32_t left = 12;
  int32_t bottom = 12;
  int32_t right = 12;
  int32_t docking = DOCKING_TOP | DOCKING_LEFT;
};

// Lays a placement out inside a parent rectangle: pairs of opposite docking bits stretch between
// the margins, a single right or bottom bit anchors to that edge, the centring bits centre.
// Nothing is clamped; arithmetic wraps at 32 bits instead of overflowing.
UIRect LayOutRect(const UIRect& parent, const UIPlacement& placement);
// The four steps of that layout, for widgets that replace some of them (labels).
bool StretchesHorizontally(int32_t docking);
bool StretchesVertically(int32_t docking);
int32_t DockedWidth(const UIRect& parent, const UIPlacement& placement);
int32_t DockedHeight(const UIRect& parent, const UIPlacement& placement);
int32_t DockedX(const UIRect& parent, const UIPlacement& placement, int32_t width);
int32_t DockedY(const UIRect& parent, const UIPlacement& placement, int32_t height);

// Integer halving as the layout uses it: truncates toward zero (-51 / 2 = -25).
inline int32_t Half(int32_t v) { return v / 2; }

class UISuper : public std::enable_shared_from_this<UISuper> {
 public:
  UISuper() = default;
  UISuper(const UISuper&) = delete;
  UISuper& operator=(const UISuper&) = delete;
  virtual ~UISuper() = default;

  // Lays the widget out against the whole screen. Changes only the laid-out rectangle.
  virtual void UpdatePosition();
  // Empty in every class; nothing calls it.
  virtual void Reserved() {}

  // The laid-out rectangle plus the offsets; every hit test and drawing uses it.
  UIRect ScreenRect() const;
  UIRect LaidOutRect() const { return {rect_x_, rect_y_, rect_width_, rect_height_}; }
  UIPlacement Placement() const {
    return {width_, height_, top_, left_, bottom_, right_, docking_};
  }
  void SetLaidOutRect(const UIRect& r);

  // Raises this widget: stores the next value of the process-wide stacking counter.
  void Stamp();
  static int32_t StackingCounter();
  // For tests and for the mini map, which stamps itself from the same counter.
  static void SetStackingCounter(int32_t value);
  static int32_t NextStackingStamp();

  // The whole screen as the graphics kit reports it at this moment.
  static UIRect ScreenArea();

  int32_t z_order_ = 0;
  int32_t width_ = 100;
  int32_t height_ = 100;
  int32_t top_ = 12;
  int32_t left_ = 12;
  int32_t bottom_ = 12;
  int32_t right_ = 12;
  int32_t rect_x_ = 0;
  int32_t rect_y_ = 0;
  int32_t rect_width_ = 0;
  int32_t rect_height_ = 0;
  int32_t offset_x_ = 0;
  int32_t offset_y_ = 0;
  int32_t offset_width_ = 0;
  int32_t offset_height_ = 0;
  int32_t docking_ = DOCKING_TOP | DOCKING_LEFT;
  bool visible_ = true;
};
