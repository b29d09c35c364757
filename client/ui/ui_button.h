#pragma once
// A skinned rectangle whose callback runs when it is clicked. Only the client's own code sets
// the callback; the script onclick member is stored for buttons but not called.
#include <functional>

#include "client/ui/image_handle.h"
#include "client/ui/ui_base.h"

class UIButton : public UIBase {
 public:
  static constexpr const wchar_t* kSkin = L"resources/images/gui/gui_button_base.png";
  static constexpr int32_t kCorner = 12;

  UIButton();

  // Children first, then: a press inside (edges included) calls on_click_. The press is not
  // taken from the record.
  void ProcessInput(InputState& input) override;
  // Lays the button out; its children are not laid out.
  void Update() override;
  void Draw() override;

  ImagePieces images_;
  std::function<void()> on_click_;
};
