#include "client/world/player_manager.h"

#include <string_view>
#include <utility>

#include "client/command_manager.h"
#include "client/manager_accessor.h"
#include "client/script/card_manager.h"
#include "common/unicode.h"
#include "network/player_field.h"
#include "network/utils.h"

namespace {

// One field of an account update, read but not applied yet.
struct FieldItem {
  PlayerField code = PlayerField::Revision;
  bool login = false;
  std::string text;
  std::uint16_t udp_port = 0;
};

struct AccountUpdate {
  std::uint32_t id = 0;
  std::uint32_t revision = 0;
  std::vector<FieldItem> items;
};

// Reads the whole body first, so that a body that does not fit changes nothing.
AccountUpdate ReadAccountUpdate(std::string_view body) {
  using network::Utils::Deserialize;
  AccountUpdate update;
  std::size_t offset = Deserialize(body, update.id, update.revision);
  if (update.id == 0) return update;
  while (offset < body.size()) {
    std::uint16_t code = 0;
    offset += Deserialize(body.substr(offset), code);
    FieldItem item;
    item.code = static_cast<PlayerField>(code);
    switch (item.code) {
      case PlayerField::Login: {
        std::uint8_t login = 0;
        offset += Deserialize(body.substr(offset), login);
        item.login = login != 0;
        break;
      }
      case PlayerField::Name:
      case PlayerField::Trip:
      case PlayerField::ModelName:
      case PlayerField::IpAddress:
        offset += Deserialize(body.substr(offset), item.text);
        break;
      case PlayerField::UdpPort:
        offset += Deserialize(body.substr(offset), item.udp_port);
        break;
      default:
        continue;  // a code without a meaning: only its two bytes
    }
    update.items.push_back(std::move(item));
  }
  return update;
}

}  // namespace

PlayerManager::PlayerManager(std::shared_ptr<ManagerAccessor> accessor) : accessor_(std::move(accessor)) {}

PlayerManager::~PlayerManager() = default;

void PlayerManager::ApplyUpdate(const std::string& body) {
  AccountUpdate update = ReadAccountUpdate(body);
  if (update.id == 0) return;
  const std::uint32_t id = update.id;
  const std::shared_ptr<Player> player = FindOrCreatePlayer(id);
  player->SetRevision(update.revision);

  for (const FieldItem& item : update.items) {
    switch (item.code) {
      case PlayerField::Login: {
        const bool was_logged_in = player->IsLoggedIn();
        if (!was_logged_in && item.login) {
          // Without a name the cards hear of the login when the name arrives.
          if (!player->GetName().empty()) TellCardsLogin(player);
        } else if (was_logged_in && !item.login) {
          TellCardsLogout(player);
          RemoveCharacter(id);
        }
        player->SetLogin(item.login);
        break;
      }
      case PlayerField::Name: {
        const bool was_empty = player->GetName().empty();
        player->SetName(item.text);
        if (was_empty && !item.text.empty() && player->IsLoggedIn()) TellCardsLogin(player);
        break;
      }
      case PlayerField::Trip:
        player->SetTrip(item.text);
        break;
      case PlayerField::ModelName:
        if (item.text != player->GetModelName()) {
          if (HasCharacter(id)) RemoveCharacter(id);
          player->SetModelName(item.text);
        }
        break;
      case PlayerField::IpAddress:
        player->SetIpAddress(item.text);
        break;
      case PlayerField::UdpPort:
        player->SetUdpPort(item.udp_port);
        break;
      default:
        break;
    }
  }

  // A logged-in player with a model gets a character; the own user never does here.
  const std::string model_name = player->GetModelName();
  if (!HasCharacter(id) && player->IsLoggedIn() && !model_name.empty() && id != GetOwnUserId()) {
    CreateCharacter(id, unicode::Utf8ToUtf16(model_name));
  }
}

void PlayerManager::UpdatePosition(std::uint32_t id, const PlayerPosition& position) {
  const auto found = character_data_.find(static_cast<int>(id));
  if (found == character_data_.end() || id == 0) return;
  CharacterData& data = *found->second;
  data.target_x = position.x;
  data.target_y = position.y;
  data.target_z = position.z;
  data.speed = position.speed;
}

std::uint32_t PlayerManager::GetRevision(std::uint32_t id) const {
  const std::shared_ptr<Player> player = GetPlayer(id);
  return player ? player->GetRevision() : 0;
}

std::shared_ptr<Player> PlayerManager::GetPlayer(std::uint32_t id) const {
  std::lock_guard lock(players_mutex_);
  const auto found = players_.find(id);
  return found == players_.end() ? nullptr : found->second;
}

std::shared_ptr<Player> PlayerManager::GetMyself() const {
  const std::shared_ptr<CommandManager> commands = accessor_ ? accessor_->GetCommandManager() : nullptr;
  if (!commands) return nullptr;
  return GetPlayer(commands->GetUserId());
}

std::vector<std::shared_ptr<Player>> PlayerManager::GetLoginPlayers() const {
  std::vector<std::shared_ptr<Player>> logged_in;
  std::lock_guard lock(players_mutex_);
  for (const auto& [id, player] : players_) {
    if (player->IsLoggedIn()) logged_in.push_back(player);
  }
  return logged_in;
}

std::optional<CharacterData> PlayerManager::GetCharacterData(int id) const {
  const auto found = character_data_.find(id);
  if (found == character_data_.end()) return std::nullopt;
  return *found->second;
}

void PlayerManager::TellCardsLogin(const std::shared_ptr<Player>& player) {
  if (const std::shared_ptr<CardManager> cards = accessor_ ? accessor_->GetCardManager() : nullptr) {
    cards->OnLogin(player);
  }
}

void PlayerManager::TellCardsLogout(const std::shared_ptr<Player>& player) {
  if (const std::shared_ptr<CardManager> cards = accessor_ ? accessor_->GetCardManager() : nullptr) {
    cards->OnLogout(player);
  }
}

void PlayerManager::CreateCharacter(std::uint32_t id, const std::wstring& /*model_name*/) {
  auto data = std::make_unique<CharacterData>();
  data->id = static_cast<int>(id);
  character_data_[static_cast<int>(id)] = std::move(data);
}

void PlayerManager::RemoveCharacter(std::uint32_t id) { character_data_.erase(static_cast<int>(id)); }

bool PlayerManager::HasCharacter(std::uint32_t id) const { return character_data_.count(static_cast<int>(id)) != 0; }

std::uint32_t PlayerManager::GetOwnUserId() const {
  const std::shared_ptr<CommandManager> commands = accessor_ ? accessor_->GetCommandManager() : nullptr;
  return commands ? commands->GetUserId() : 0;
}

std::shared_ptr<Player> PlayerManager::FindOrCreatePlayer(std::uint32_t id) {
  std::lock_guard lock(players_mutex_);
  std::shared_ptr<Player>& slot = players_[id];
  if (!slot) slot = std::make_shared<Player>(id, weak_from_this());
  return slot;
}
