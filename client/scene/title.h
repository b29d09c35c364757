#pragma once
// The title screen: asks for the server's host address, prefilled with the host last used, and
// leads to the connecting screen 31 frames after Enter or the connect button. Main thread.
#include <memory>

#include "client/scene/base.h"
#include "client/ui/text_input.h"
#include "client/ui/ui_button.h"
#include "client/ui/ui_label.h"

class ManagerAccessor;
class CardManager;
class AccountManager;
class ConfigManager;

namespace scene {

class Title : public Base {
 public:
  explicit Title(std::shared_ptr<ManagerAccessor> accessor);
  ~Title() override;

  void Begin() override;
  void Update() override;
  void Draw() override;
  void End() override {}
  std::shared_ptr<Base> NextScene() override;

  bool go() const { return go_; }
  int32_t frame_counter() const { return frame_counter_; }

 private:
  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<CardManager> card_manager_;
  std::shared_ptr<AccountManager> account_manager_;
  std::shared_ptr<ConfigManager> config_manager_;
  TextInput host_input_;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<UIButton> button_;
  bool go_ = false;
  int32_t frame_counter_ = 0;
};

}  // namespace scene
