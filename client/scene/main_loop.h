#pragma once
// The world screen, the last screen of the run: it makes the managers that exist only while a
// world is shown, wires them into the accessor and calls every part of the world once a frame.
// It saves the account file when it is destroyed. Main thread.
#include <cstdint>
#include <memory>

#include "client/input.h"
#include "client/scene/base.h"

class ManagerAccessor;
class PlayerManager;
class WorldManager;
class MiniMap;
class InputBox;
class CardManager;
class CommandManager;
class AccountManager;
class ConfigManager;

namespace scene {

class MainLoop : public Base {
 public:
  explicit MainLoop(std::shared_ptr<ManagerAccessor> accessor);
  ~MainLoop() override;

  void Begin() override;
  void Update() override;
  void Draw() override;
  void End() override {}

  // One screenshot per press of P (none while the chat box has the keyboard), numbered from 0
  // for each world screen and skipping files that exist; ./screenshot is not created.
  void SaveScreenshot(const InputState& input);

 private:
  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<PlayerManager> player_manager_;
  std::shared_ptr<CardManager> card_manager_;
  std::shared_ptr<CommandManager> command_manager_;
  std::shared_ptr<WorldManager> world_manager_;
  std::shared_ptr<AccountManager> account_manager_;
  std::shared_ptr<ConfigManager> config_manager_;
  std::unique_ptr<MiniMap> mini_map_;
  std::unique_ptr<InputBox> input_box_;
  int32_t screenshot_counter_ = 0;
  bool screenshot_armed_ = true;
};

}  // namespace scene
