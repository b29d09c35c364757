#include "client/manager_accessor.h"

namespace {

template <class T>
void Store(std::mutex& mutex, std::weak_ptr<T>& slot, std::weak_ptr<T> manager) {
  std::lock_guard lock(mutex);
  slot = std::move(manager);
}

template <class T>
std::shared_ptr<T> Take(std::mutex& mutex, const std::weak_ptr<T>& slot) {
  std::lock_guard lock(mutex);
  return slot.lock();
}

}  // namespace

void ManagerAccessor::SetCardManager(std::weak_ptr<CardManager> m) { Store(mutex_, card_manager_, std::move(m)); }
void ManagerAccessor::SetPlayerManager(std::weak_ptr<PlayerManager> m) { Store(mutex_, player_manager_, std::move(m)); }
void ManagerAccessor::SetCommandManager(std::weak_ptr<CommandManager> m) { Store(mutex_, command_manager_, std::move(m)); }
void ManagerAccessor::SetWorldManager(std::weak_ptr<WorldManager> m) { Store(mutex_, world_manager_, std::move(m)); }
void ManagerAccessor::SetAccountManager(std::weak_ptr<AccountManager> m) { Store(mutex_, account_manager_, std::move(m)); }
void ManagerAccessor::SetConfigManager(std::weak_ptr<ConfigManager> m) { Store(mutex_, config_manager_, std::move(m)); }

std::shared_ptr<CardManager> ManagerAccessor::GetCardManager() const { return Take(mutex_, card_manager_); }
std::shared_ptr<PlayerManager> ManagerAccessor::GetPlayerManager() const { return Take(mutex_, player_manager_); }
std::shared_ptr<CommandManager> ManagerAccessor::GetCommandManager() const { return Take(mutex_, command_manager_); }
std::shared_ptr<WorldManager> ManagerAccessor::GetWorldManager() const { return Take(mutex_, world_manager_); }
std::shared_ptr<AccountManager> ManagerAccessor::GetAccountManager() const { return Take(mutex_, account_manager_); }
std::shared_ptr<ConfigManager> ManagerAccessor::GetConfigManager() const { return Take(mutex_, config_manager_); }
