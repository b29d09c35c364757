#pragma once
// A movable, resizable panel with a skinned frame: a press inside it raises it and starts a
// move drag, a press in its bottom-right corner square a resize drag within its size bounds.
#include "client/ui/image_handle.h"
#include "client/ui/ui_base.h"

class UIBoard : public UIBase {
 public:
  static constexpr const wchar_t* kSkin = L"resources/images/gui/gui_board_bg.png";
  static constexpr int32_t kCorner = 24;
  // Side of the square at the bottom-right corner that resizes instead of moving.
  static constexpr int32_t kResizeCorner = 18;

  UIBoard();

  void ProcessInput(InputState& input) override;
  void Update() override;
  void Draw() override;

  // The members every widget has, then max_width, min_width, max_height and min_height.
  static void RegisterMembers(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance);

  ImagePieces images_;
  int32_t max_width_ = 800;
  int32_t min_width_ = 100;
  int32_t max_height_ = 800;
  int32_t min_height_ = 100;
  int32_t move_grab_x_ = -1;
  int32_t move_grab_y_ = -1;
  int32_t resize_grab_x_ = -1;
  int32_t resize_grab_y_ = -1;

  bool Moving() const { return move_grab_x_ != -1 || move_grab_y_ != -1; }
  bool Resizing() const { return resize_grab_x_ != -1 || resize_grab_y_ != -1; }

 private:
  void BoundSize();
};
