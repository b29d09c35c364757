#include "client/scene/main_loop.h"

#include <boost/format.hpp>
#include <filesystem>

#include "client/manager_accessor.h"
#include "client/net/command_manager.h"
#include "client/script/card_manager.h"
#include "client/script/input_box.h"
#include "client/settings/account_manager.h"
#include "client/settings/config_manager.h"
#include "client/world/field_player.h"
#include "client/world/mini_map.h"
#include "client/world/player_manager.h"
#include "client/world/world_manager.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/draw2d.h"
#include "platform/text_entry.h"

namespace scene {
namespace {

constexpr int kKeyP = 25;

}  // namespace

MainLoop::MainLoop(std::shared_ptr<ManagerAccessor> accessor)
    : accessor_(std::move(accessor)),
      player_manager_(std::make_shared<PlayerManager>(accessor_)),
      card_manager_(accessor_->GetCardManager()),
      command_manager_(accessor_->GetCommandManager()),
      world_manager_(std::make_shared<WorldManager>(accessor_)),
      account_manager_(accessor_->GetAccountManager()),
      config_manager_(accessor_->GetConfigManager()),
      mini_map_(std::make_unique<MiniMap>(accessor_)),
      input_box_(std::make_unique<InputBox>(accessor_)) {
  accessor_->SetPlayerManager(player_manager_);
  accessor_->SetWorldManager(world_manager_);
  input_box_->RebuildTabs();

  mini_map_->width_ = 132;
  mini_map_->height_ = 148;
  mini_map_->top_ = 12;
  mini_map_->left_ = (config_manager_ ? config_manager_->screen_width() : 800) - 144;

  player_manager_->CreateMyCharacterFromAccount();
  world_manager_->AttachCharacters(player_manager_->GetCharacterManager());
  if (const auto me = world_manager_->GetMyCharacter()) {
    me->LoadModel(unicode::Utf8ToUtf16(account_manager_ ? account_manager_->GetModelName() : ""));
    me->SetRandomPosition();
  }
}

MainLoop::~MainLoop() {
  if (account_manager_) account_manager_->Save("account.xml");
  input_box_.reset();
  mini_map_.reset();
  config_manager_.reset();
  account_manager_.reset();
  world_manager_.reset();
  command_manager_.reset();
  card_manager_.reset();
  player_manager_.reset();
  accessor_.reset();
}

void MainLoop::Begin() { Logger::Info(L"Screen: world"); }

void MainLoop::Update() {
  if (command_manager_) command_manager_->Update();
  if (card_manager_) card_manager_->RunMainThreadTasks();
  InputState input = InputState::FromInput();
  input_box_->Update(input);
  input_box_->AdvanceCaretBlink();
  player_manager_->Update();
  if (card_manager_) {
    card_manager_->SortCards();
    card_manager_->ProcessInput(input);
    card_manager_->Update();
  }
  mini_map_->Update(input);
  mini_map_->UpdatePosition();
  world_manager_->GetCamera().Update(input);
}

void MainLoop::Draw() {
  world_manager_->GetCamera().Draw();
  player_manager_->Draw();
  if (card_manager_) card_manager_->Draw();
  input_box_->Draw();
  mini_map_->Draw();
  SaveScreenshot(InputState::FromInput());
}

void MainLoop::SaveScreenshot(const InputState& input) {
  // P counts 1 in the first frame of every press, also when its release fell between two
  // frames: that press follows a release too.
  if (input.key_frames[kKeyP] <= 1) screenshot_armed_ = true;
  if (input.key_frames[kKeyP] == 0) return;
  if (!screenshot_armed_ || input_box_->HasFocus()) return;
  screenshot_armed_ = false;
  auto name = [this] { return (boost::format("./screenshot/ss%03d.png") % screenshot_counter_).str(); };
  std::error_code error;
  while (std::filesystem::exists(name(), error)) ++screenshot_counter_;
  const int width = config_manager_ ? config_manager_->screen_width() : 800;
  const int height = config_manager_ ? config_manager_->screen_height() : 600;
  platform::SaveScreenPng(name(), 0, 0, width, height);
  ++screenshot_counter_;
}

}  // namespace scene
