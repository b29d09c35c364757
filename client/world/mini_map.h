#pragma once
// The small board in the top right corner of the world screen: the own character as a dot in
// its centre, every other character as a dot placed by distance and direction (the own facing
// points up), and a status line with the number of logged-in users or the word that the
// connection is lost. The user drags it by its body and resizes it by its bottom right corner.
// Not scriptable: the world screen owns it and calls it directly. Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/input.h"
#include "client/ui/image_handle.h"
#include "client/ui/ui_super.h"

class ManagerAccessor;

// What one frame of the mini map shows.
struct MiniMapView {
  struct Point {
    float x = 0, y = 0, z = 0;
  };
  bool has_own = false;
  Point own;
  float own_angle = 0;
  std::vector<Point> others;  // ascending id
  float scale = 1;            // the stage scale
  bool offline = false;
  int32_t login_count = 0;
};

class MiniMap : public UISuper {
 public:
  static constexpr int32_t kMaxWidth = 800;
  static constexpr int32_t kMinWidth = 132;
  static constexpr int32_t kMaxHeight = 800;
  static constexpr int32_t kMinHeight = 132;
  static constexpr int32_t kCorner = 24;
  static constexpr int32_t kGrip = 18;

  explicit MiniMap(std::shared_ptr<ManagerAccessor> accessor);
  ~MiniMap() override;

  // Moves and resizes by the left button; a press it takes is cleared from the record.
  void Update(InputState& input);
  // Reads the view from the managers and draws it.
  void Draw();
  void Draw(const MiniMapView& view);

  // The view the managers give now (empty parts where a manager is gone).
  MiniMapView Gather() const;

  // Where another character's dot goes, before the clamping to the inner frame.
  static void DotPosition(const MiniMapView& view, const MiniMapView::Point& other, int32_t x,
                          int32_t y, int32_t w, int32_t h, float* px, float* py);

  int32_t move_grab_x_ = -1, move_grab_y_ = -1;
  int32_t resize_grab_x_ = -1, resize_grab_y_ = -1;

 private:
  std::shared_ptr<ManagerAccessor> accessor_;
  ImagePieces images_;
  int32_t font_ = -1;
};

// Four filled boxes two pixels thick along the inside edges of a rectangle.
void DrawRectFrame(int32_t top, int32_t left, int32_t width, int32_t height, int r, int g, int b);
