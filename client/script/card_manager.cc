#include "client/script/card_manager.h"

// Cards are not read yet: the manager holds none, so every event reaches nobody.
CardManager::CardManager(std::shared_ptr<ManagerAccessor> accessor)
    : accessor_(std::move(accessor)) {}

CardManager::~CardManager() = default;

void CardManager::LoadCards() {}
void CardManager::OnReceiveJSON(const std::string&, const std::string&) {}
void CardManager::OnLogin(const std::shared_ptr<Player>&) {}
void CardManager::OnLogout(const std::shared_ptr<Player>&) {}
