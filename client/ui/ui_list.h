#pragma once
// A vertical, scrollable stack of item widgets with a draggable thumb and wheel scrolling. The
// items are apart from the children: a list lays out, updates, draws and passes input to its
// items only; children added with addChild are held and nothing more.
#include "client/ui/image_handle.h"
#include "client/ui/list_scrolling.h"
#include "client/ui/ui_base.h"

class UIList : public UIBase {
 public:
  static constexpr const wchar_t* kThumbSkin = L"resources/images/gui/gui_button_base.png";
  static constexpr int32_t kThumbCorner = 12;
  static constexpr int32_t kWheelStep = 20;

  UIList();
  ~UIList() override;

  void ProcessInput(InputState& input) override;
  void Update() override;
  void Draw() override;
  void ReleaseScriptHandles() override;

  size_t ItemCount() const { return items_.size(); }

  // The members every widget has, then addItem, removeItem and scroll_y.
  static void RegisterMembers(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance);

  ImagePieces images_;
  std::vector<v8::Global<v8::Object>> items_;
  int32_t scroll_y_ = 0;
  int32_t scroll_max_ = 0;
  int32_t pending_scroll_ = -1;
  int32_t thumb_height_ = 0;
  int32_t thumb_y_ = 0;
  int32_t thumb_grab_ = -1;
  int32_t first_visible_ = -1;
  int32_t last_visible_ = -1;

 protected:
  std::vector<v8::Global<v8::Object>>* LinkListOf(LinkList list) override;
};
