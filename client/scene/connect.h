#pragma once
// The connecting screen: builds the network client for the account's host, pumps the
// handshake's results, shows failures in words, offers a cancel button, and hands over to the
// world screen as soon as the connection is up and the server's stage is known. Main thread.
#include <cstddef>
#include <memory>
#include <string>

#include "client/scene/base.h"
#include "client/ui/ui_button.h"
#include "client/ui/ui_label.h"

class ManagerAccessor;
class CardManager;
class AccountManager;
class ConfigManager;
class CommandManager;

namespace scene {

class Connect : public Base {
 public:
  // The server's stage name in the message of status 5 is cut to this many characters.
  static constexpr std::size_t kMaxStageNameChars = 64;

  // Connects to the account's host. With host_refused (the title screen could not store the
  // typed host) it connects nowhere and shows the connection error at once.
  explicit Connect(std::shared_ptr<ManagerAccessor> accessor, bool host_refused = false);
  ~Connect() override;

  void Begin() override;
  void Update() override;
  void Draw() override;
  void End() override {}
  std::shared_ptr<Base> NextScene() override;

  // The status text for a connection status; empty for a status that keeps the text.
  static std::wstring StatusText(int status, const std::string& stage_name);

 private:
  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<CardManager> card_manager_;
  std::shared_ptr<AccountManager> account_manager_;
  std::shared_ptr<ConfigManager> config_manager_;
  std::shared_ptr<CommandManager> command_manager_;
  std::shared_ptr<UILabel> status_label_;
  std::shared_ptr<UILabel> cancel_label_;
  std::shared_ptr<UIButton> cancel_button_;
  bool host_refused_ = false;
  bool cancel_ = false;
  int shown_status_ = 0;
};

}  // namespace scene
