#pragma once
// An invisible container: lays itself out, then its children; draws only its children.
#include "client/ui/ui_base.h"

class UIGroup : public UIBase {
 public:
  void ProcessInput(InputState& input) override { ProcessInputChildren(input); }
  void Update() override {
    UpdatePosition();
    UpdateChildren();
  }
  void Draw() override {
    if (visible_) DrawChildren();
  }
};
