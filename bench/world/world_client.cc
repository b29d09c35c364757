#include "world_client.h"

#include <glm/vec3.hpp>
#include <stdexcept>

#include "client/input.h"
#include "client/manager_accessor.h"
#include "client/net/command_manager.h"
#include "client/net/network_client.h"
#include "client/scene/main_loop.h"
#include "client/script/card_manager.h"
#include "client/settings/account_manager.h"
#include "client/settings/config_manager.h"
#include "client/world/field_player.h"
#include "client/world/model_database.h"
#include "client/world/model_loader.h"
#include "client/world/player_manager.h"
#include "client/world/stage.h"
#include "client/world/world_manager.h"
#include "platform/font.h"
#include "platform/window.h"

namespace {

constexpr const char* kFontPath = "resources/fonts/umeplus-p-gothic.ttf";

}  // namespace

WorldClient::WorldClient()
    : accessor_(std::make_shared<ManagerAccessor>()),
      config_manager_(std::make_shared<ConfigManager>(accessor_)),
      card_manager_(std::make_shared<CardManager>(accessor_)),
      account_manager_(std::make_shared<AccountManager>(accessor_)) {
  accessor_->SetConfigManager(config_manager_);
  accessor_->SetCardManager(card_manager_);
  accessor_->SetAccountManager(account_manager_);

  ConfigManager::Load("config.json", *config_manager_);
  platform::GraphicsMode mode;
  mode.title = "world bench";
  mode.width = config_manager_->screen_width();
  mode.height = config_manager_->screen_height();
  mode.refresh_rate = 0;  // unpaced: a frame takes what the world takes
  if (platform::Init(mode) != 0) throw std::runtime_error("the window did not open");
  if (!platform::RegisterFontFile(std::string(kFontPath))) {
    throw std::runtime_error(std::string("cannot load the font ") + kFontPath);
  }
  // The loading screen's steps, on this thread.
  ModelLoader::SetEdgeSize(config_manager_->edge_size());
  ModelDatabase::Instance().Build();
  account_manager_->Load("account.xml");
  account_manager_->SetName("world bench");
  card_manager_->LoadCards();
}

WorldClient::~WorldClient() {
  // The world screen goes first, as the frame loop ends it; then the connection; then the
  // window.
  world_.reset();
  command_manager_.reset();
  card_manager_.reset();
  account_manager_.reset();
  config_manager_.reset();
  accessor_.reset();
  platform::End();
}

bool WorldClient::Connect(const std::string& host, std::chrono::seconds timeout, std::string* why) {
  command_manager_ = std::make_shared<CommandManager>(accessor_);
  accessor_->SetCommandManager(command_manager_);
  account_manager_->SetHost(host);
  command_manager_->SetClient(std::make_unique<network::Client>(
      account_manager_->GetPublicKey(), account_manager_->GetPrivateKey(),
      account_manager_->GetHost(), config_manager_->port(), config_manager_->udp_port()));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Frame()) {
      *why = "the window was closed";
      return false;
    }
    const int status = command_manager_->GetStatus();
    if (status == CommandManager::kStatusConnected) return true;
    if (status != CommandManager::kStatusConnecting) {
      *why = "connection status " + std::to_string(status);
      return false;
    }
  }
  *why = "no connection in time";
  return false;
}

void WorldClient::EnterWorld() {
  world_ = std::make_shared<scene::MainLoop>(accessor_);
  world_->Begin();
}

bool WorldClient::PlaceOwnCharacter(size_t start_point, float angle) {
  const auto world = accessor_->GetWorldManager();
  if (!world || !world->GetStage() || !world->GetMyCharacter()) return false;
  const Stage& stage = *world->GetStage();
  const auto& points = stage.GetStartPoints();
  if (start_point >= points.size()) return false;
  glm::vec3 p = points[start_point];
  constexpr float kReach = 20.0f;  // as far as the random start looks for the floor
  p.y = stage.GetFloorHeight(glm::vec3(p.x, p.y + kReach, p.z), glm::vec3(p.x, p.y - kReach, p.z));
  world->GetMyCharacter()->PlaceAt(p, angle);
  return true;
}

bool WorldClient::EnterWorldAt(size_t start_point, float angle, std::string* why) {
  if (!Connect("127.0.0.1", std::chrono::seconds(60), why)) {
    *why = "the client did not connect: " + *why;
    return false;
  }
  EnterWorld();
  if (!PlaceOwnCharacter(start_point, angle)) {
    *why = "the stage has no start point " + std::to_string(start_point);
    return false;
  }
  return true;
}

bool WorldClient::Frame() {
  if (!platform::ProcessMessages()) return false;
  if (platform::Flip() != 0) return false;
  if (platform::Clear() != 0) return false;
  Input::Update();
  if (world_) {
    world_->Update();
    world_->Draw();
  } else if (command_manager_) {
    command_manager_->Update();
  }
  return true;
}

std::shared_ptr<PlayerManager> WorldClient::Players() const { return accessor_->GetPlayerManager(); }

size_t WorldClient::OtherCharacters() const {
  const auto players = accessor_->GetPlayerManager();
  if (!players) return 0;
  const auto& map = players->GetCharacterDataMap();
  return map.size() - map.count(0);
}

size_t WorldClient::OtherCharactersOnScreen() const {
  const auto players = accessor_->GetPlayerManager();
  if (!players) return 0;
  size_t on_screen = 0;
  for (const auto& [key, data] : players->GetCharacterDataMap()) {
    if (key != 0 && IsOnScreen(glm::vec3(data->x, data->y + 25.0f, data->z))) ++on_screen;
  }
  return on_screen;
}

std::optional<OwnPlace> WorldClient::OwnCharacter() const {
  const auto players = accessor_->GetPlayerManager();
  if (!players) return std::nullopt;
  const auto& map = players->GetCharacterDataMap();
  const auto own = map.find(0);
  if (own == map.end()) return std::nullopt;
  return OwnPlace{own->second->x, own->second->y, own->second->z, own->second->angle};
}

int WorldClient::Status() const { return command_manager_ ? command_manager_->GetStatus() : 0; }
