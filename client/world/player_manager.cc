#include "client/world/player_manager.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "client/manager_accessor.h"
#include "client/net/command_manager.h"
#include "client/script/card_manager.h"
#include "client/settings/account_manager.h"
#include "client/ui/ui_base.h"
#include "client/ui/widget_text.h"
#include "client/world/field_player.h"
#include "client/world/model_loader.h"
#include "client/world/player_character.h"
#include "client/world/stage.h"
#include "client/world/world_manager.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "network/client_commands.h"
#include "network/player_field.h"
#include "network/serializer.h"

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
  // The first text that was longer than a server keeps, for the log ("name of 2097152 bytes").
  std::string too_long;
};

// What a server keeps of a text field, and its name for the log.
std::size_t MaxBytes(PlayerField code) {
  switch (code) {
    case PlayerField::Name:
      return PlayerManager::kMaxNameBytes;
    case PlayerField::Trip:
      return PlayerManager::kMaxTripBytes;
    case PlayerField::ModelName:
      return PlayerManager::kMaxModelNameBytes;
    default:
      return PlayerManager::kMaxIpAddressBytes;
  }
}

const char* FieldName(PlayerField code) {
  switch (code) {
    case PlayerField::Name:
      return "name";
    case PlayerField::Trip:
      return "trip";
    case PlayerField::ModelName:
      return "model name";
    default:
      return "IP address";
  }
}

// The text cut to at most `most` bytes before a whole UTF-8 character, in a string of its own
// size (the long one's memory goes).
std::string CutAtCharacter(const std::string& text, std::size_t most) {
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Reads the whole body first, so that a body that does not fit changes nothing.
AccountUpdate ReadAccountUpdate(std::string_view body) {
  using network::serializer::Deserialize;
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
      case PlayerField::IpAddress: {
        offset += Deserialize(body.substr(offset), item.text);
        const std::size_t most = MaxBytes(item.code);
        if (item.text.size() <= most) break;
        if (update.too_long.empty()) {
          update.too_long = std::string(FieldName(item.code)) + " of " + std::to_string(item.text.size()) + " bytes";
        }
        // A cut name still names the player; a cut model name or address would name another.
        if (item.code != PlayerField::Name) continue;
        item.text = CutAtCharacter(item.text, most);
        break;
      }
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

PlayerManager::PlayerManager(std::shared_ptr<ManagerAccessor> accessor)
    : accessor_(std::move(accessor)),
      timer_(std::make_shared<Timer>()),
      characters_(std::make_shared<CharacterManager>()) {}

PlayerManager::~PlayerManager() {
  // The figures point at their data: they go first.
  for (const auto& [key, data] : character_data_) characters_->Remove(static_cast<std::uint32_t>(key));
}

namespace {

// Where the process is in the rhythm of the position sends: the frame count since the start
// modulo the send interval, so it never runs past its type however long the program runs. A new
// world screen goes on counting.
std::uint32_t g_frame_phase = 0;

// The low 16 bits of a coordinate truncated toward zero; a value that is not finite gives 0.
std::int16_t Low16(float v) {
  if (!std::isfinite(v)) return 0;
  const double clamped = std::clamp<double>(v, -2147483648.0, 2147483647.0);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<std::uint32_t>(static_cast<std::int64_t>(clamped))));
}

std::uint8_t Low8(float v) {
  if (!std::isfinite(v)) return 0;
  const double clamped = std::clamp<double>(v, -2147483648.0, 2147483647.0);
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(clamped)));
}

std::int8_t SpeedByte(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int8_t>(std::clamp(v, -128.0f, 127.0f));
}

PlayerPosition PositionOf(const CharacterData& d, bool with_speed) {
  return {Low16(d.x), Low16(d.y), Low16(d.z), Low8(d.angle),
          static_cast<std::int8_t>(with_speed ? SpeedByte(d.speed) : 0)};
}

}  // namespace

std::uint32_t PlayerManager::FramePhase() { return g_frame_phase; }

void PlayerManager::SkipFrames(std::uint64_t frames) {
  g_frame_phase = static_cast<std::uint32_t>((g_frame_phase + frames % kPositionInterval) %
                                             kPositionInterval);
}

void PlayerManager::CreateMyCharacterFromAccount() {
  const auto account = accessor_ ? accessor_->GetAccountManager() : nullptr;
  CreateMyCharacter(unicode::Utf8ToUtf16(account ? account->GetModelName() : std::string()));
  characters_->SetFocusId(0);
}

template <class Make>
void PlayerManager::PlaceCharacter(int key, const std::wstring& model_name, Make make) {
  // The old figure goes before the data it points at.
  characters_->Remove(static_cast<std::uint32_t>(key));
  auto data = std::make_unique<CharacterData>();
  data->id = key;
  data->model = ModelLoader::Instance().LoadByName(model_name, false, ModelRole::kCharacter);
  const auto world = accessor_ ? accessor_->GetWorldManager() : nullptr;
  std::shared_ptr<Stage> stage = world ? world->GetStage() : nullptr;
  CharacterData* raw = data.get();
  character_data_[key] = std::move(data);
  if (stage) characters_->Add(static_cast<std::uint32_t>(key), make(raw, stage));
}

void PlayerManager::CreateMyCharacter(const std::wstring& model_name) {
  PlaceCharacter(0, model_name, [this](CharacterData* data, std::shared_ptr<Stage> stage) {
    return std::make_shared<FieldPlayer>(data, std::move(stage), timer_);
  });
}

void PlayerManager::Update() {
  timer_->Tick();
  ShowLoaded();
  ShowWaiting();
  const auto focus = character_data_.find(characters_->GetFocusId());
  if (const auto me = GetMyself(); me && focus != character_data_.end()) {
    me->SetPosition(PositionOf(*focus->second, false));
  }
  if (g_frame_phase == 0 && focus != character_data_.end()) {
    const PlayerPosition p = PositionOf(*focus->second, true);
    if (const auto commands = accessor_ ? accessor_->GetCommandManager() : nullptr;
        commands && commands->GetStatus() == CommandManager::kStatusConnected) {
      commands->Send(network::CommandHeader::UpdatePosition,
                     network::UpdatePositionBody(p));
    }
  }
  g_frame_phase = (g_frame_phase + 1) % kPositionInterval;
  for (const auto& player : GetLoginPlayers()) {
    if (const auto content = player->GetBalloonContent()) {
      content->Visit([](UIBase& widget) { widget.Update(); });
    }
  }
}

void PlayerManager::Draw() {
  const std::uint32_t own_id = GetOwnUserId();
  for (const auto& player : GetLoginPlayers()) {
    const auto found = character_data_.find(static_cast<int>(player->GetId()));
    if (found == character_data_.end()) {
      // The own player's tip stands over the own character (key 0); another player without a
      // character has nowhere to show its name.
      if (player->GetId() == own_id) DrawPlayer(player, player->GetPosition());
      continue;
    }
    const CharacterData& d = *found->second;
    const PlayerPosition position = PositionOf(d, false);
    player->SetPosition(position);
    if (IsOnScreen(glm::vec3(d.x, d.y + 25.0f, d.z))) DrawPlayer(player, position);
  }
}

void PlayerManager::DrawPlayer(const std::shared_ptr<Player>& player, const PlayerPosition& position) {
  const auto content = player->GetBalloonContent();
  TipState& state = name_tips_[player->GetId()];
  // Only as much of a name as a widget keeps is drawn; it is converted when it changes.
  if (std::string name = player->GetName(); name != state.name) {
    state.shown = WidgetTextFromUtf8(name);
    state.name = std::move(name);
  }
  state.tip.Draw(state.shown, position, content.get());
}

bool PlayerManager::ApplyUpdate(const std::string& body) {
  AccountUpdate update = ReadAccountUpdate(body);
  if (update.id == 0) return true;
  const std::uint32_t id = update.id;
  if (!update.too_long.empty() && long_field_.Pass()) {
    Logger::Error("Player %d: the server sent a %s, longer than a server keeps; longer names are cut, longer trips, "
                  "model names and addresses are dropped (further ones of this connection are not logged)",
                  id, update.too_long);
  }
  const std::shared_ptr<Player> player = Admit(id);
  if (!player) return false;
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

  // A logged-in player with a model gets a character while there is room; the own user never
  // does here.
  if (!ShowIfRoom(player)) characters_waiting_ = true;
  return true;
}

std::shared_ptr<Player> PlayerManager::Admit(std::uint32_t id) {
  if (id == 0) return nullptr;  // no player has it
  {
    std::lock_guard lock(players_mutex_);
    if (const auto found = players_.find(id); found != players_.end()) return found->second;
    if (players_.size() < kMaxPlayers) {
      return players_.emplace(id, std::make_shared<Player>(id, weak_from_this())).first->second;
    }
  }
  if (players_full_.Pass()) {
    Logger::Error("The server names more than %d players: player %d and every further new one are not kept "
                  "(further ones of this connection are not logged)",
                  static_cast<long long>(kMaxPlayers), static_cast<long long>(id));
  }
  return nullptr;
}

bool PlayerManager::ShowIfRoom(const std::shared_ptr<Player>& player) {
  const std::uint32_t id = player->GetId();
  const std::string model_name = player->GetModelName();
  if (HasCharacter(id) || !player->IsLoggedIn() || model_name.empty() || id == GetOwnUserId()) return true;
  if (OtherCharacters() >= kMaxCharacters) return false;
  CreateCharacter(id, unicode::Utf8ToUtf16(model_name));
  return true;
}

void PlayerManager::ShowWaiting() {
  if (!characters_waiting_ || OtherCharacters() >= kMaxCharacters) return;
  characters_waiting_ = false;
  std::vector<std::shared_ptr<Player>> waiting;
  {
    std::lock_guard lock(players_mutex_);
    for (const auto& [id, player] : players_) {
      if (player->IsLoggedIn() && !HasCharacter(id)) waiting.push_back(player);
    }
  }
  for (const std::shared_ptr<Player>& player : waiting) {
    if (player->GetModelName().empty() || player->GetId() == GetOwnUserId()) continue;
    // One a frame: the next ones wait for the frames after it.
    characters_waiting_ = true;
    ShowIfRoom(player);
    return;
  }
}

std::size_t PlayerManager::OtherCharacters() const {
  return character_data_.size() - character_data_.count(0);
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

void PlayerManager::CreateCharacter(std::uint32_t id, const std::wstring& model_name) {
  LogInfo((boost::wformat(L"Player %d appears") % id).str());
  // The old figure goes before the data it points at.
  characters_->Remove(id);
  auto data = std::make_unique<CharacterData>();
  data->id = static_cast<int>(id);
  // A model that is not loaded yet loads in the background; the figure comes when it is there.
  data->model = ModelLoader::Instance().LoadByName(model_name, true, ModelRole::kCharacter);
  const bool loading = data->model.IsAsync();
  character_data_[static_cast<int>(id)] = std::move(data);
  if (loading) {
    loading_.insert(id);
  } else {
    AddFigure(id);
  }
}

void PlayerManager::AddFigure(std::uint32_t id) {
  const auto found = character_data_.find(static_cast<int>(id));
  if (found == character_data_.end()) return;
  const auto world = accessor_ ? accessor_->GetWorldManager() : nullptr;
  std::shared_ptr<Stage> stage = world ? world->GetStage() : nullptr;
  if (stage) characters_->Add(id, std::make_shared<PlayerCharacter>(found->second.get(), std::move(stage), timer_));
}

void PlayerManager::ShowLoaded() {
  for (auto it = loading_.begin(); it != loading_.end();) {
    const auto found = character_data_.find(static_cast<int>(*it));
    if (found == character_data_.end()) {
      it = loading_.erase(it);
      continue;
    }
    if (!ModelLoader::Instance().FinishLoad(found->second->model)) {
      ++it;
      continue;
    }
    AddFigure(*it);
    it = loading_.erase(it);
  }
}

bool PlayerManager::IsLoadingModel(std::uint32_t id) const { return loading_.count(id) != 0; }

void PlayerManager::RemoveCharacter(std::uint32_t id) {
  characters_->Remove(id);
  loading_.erase(id);
  if (character_data_.erase(static_cast<int>(id)) != 0) LogInfo((boost::wformat(L"Player %d leaves") % id).str());
}

void PlayerManager::LogInfo(const std::wstring& line) const {
  // A server may log players in and out without end: the lines take its connection's bound.
  if (const auto commands = accessor_ ? accessor_->GetCommandManager() : nullptr) {
    commands->LogConnectionInfo(line);
  } else {
    Logger::Info(line);
  }
}

bool PlayerManager::HasCharacter(std::uint32_t id) const { return character_data_.count(static_cast<int>(id)) != 0; }

std::uint32_t PlayerManager::GetOwnUserId() const {
  const std::shared_ptr<CommandManager> commands = accessor_ ? accessor_->GetCommandManager() : nullptr;
  return commands ? commands->GetUserId() : 0;
}

