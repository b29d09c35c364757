#pragma once
// The one shared object through which screens, managers, cards and script handlers find each
// other's managers. It holds weak references only: holding the accessor never keeps a manager
// alive, and a manager that has gone reads as empty. Any thread may call it.
#include <memory>
#include <mutex>

class CardManager;
class PlayerManager;
class CommandManager;
class WorldManager;
class AccountManager;
class ConfigManager;

class ManagerAccessor {
 public:
  void SetCardManager(std::weak_ptr<CardManager> manager);
  void SetPlayerManager(std::weak_ptr<PlayerManager> manager);
  void SetCommandManager(std::weak_ptr<CommandManager> manager);
  void SetWorldManager(std::weak_ptr<WorldManager> manager);
  void SetAccountManager(std::weak_ptr<AccountManager> manager);
  void SetConfigManager(std::weak_ptr<ConfigManager> manager);

  // Empty when the slot was never set or its manager no longer exists.
  std::shared_ptr<CardManager> GetCardManager() const;
  std::shared_ptr<PlayerManager> GetPlayerManager() const;
  std::shared_ptr<CommandManager> GetCommandManager() const;
  std::shared_ptr<WorldManager> GetWorldManager() const;
  std::shared_ptr<AccountManager> GetAccountManager() const;
  std::shared_ptr<ConfigManager> GetConfigManager() const;

 private:
  mutable std::mutex mutex_;
  std::weak_ptr<CardManager> card_manager_;
  std::weak_ptr<PlayerManager> player_manager_;
  std::weak_ptr<CommandManager> command_manager_;
  std::weak_ptr<WorldManager> world_manager_;
  std::weak_ptr<AccountManager> account_manager_;
  std::weak_ptr<ConfigManager> config_manager_;
};

using ManagerAccessorPtr = std::shared_ptr<ManagerAccessor>;
