#include "client/scene/init.h"

#include <algorithm>
#include <exception>

#include "client/manager_accessor.h"
#include "client/scene/title.h"
#include "client/script/card_manager.h"
#include "client/settings/account_manager.h"
#include "client/settings/config_manager.h"
#include "client/world/info_json_maker.h"
#include "client/world/model_database.h"
#include "client/world/model_loader.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/draw2d.h"
#include "platform/window.h"

namespace scene {
namespace {

constexpr int kPieceWidth = 145;
constexpr int kPieceHeight = 23;
constexpr int kPieceCount = 5;

}  // namespace

Init::Init()
    : accessor_(std::make_shared<ManagerAccessor>()),
      config_manager_(std::make_shared<ConfigManager>(accessor_)),
      card_manager_(std::make_shared<CardManager>(accessor_)),
      account_manager_(std::make_shared<AccountManager>(accessor_)) {
  accessor_->SetConfigManager(config_manager_);
  accessor_->SetCardManager(card_manager_);
  accessor_->SetAccountManager(account_manager_);
  loading_images_ = ImageHandle::LoadDiv(L"resources/images/loading.png", 1, kPieceCount,
                                         kPieceWidth, kPieceHeight);
}

Init::~Init() {
  if (loader_.joinable()) loader_.join();
}

void Init::Begin() {
  Logger::Info(L"Screen: loading");
  loader_ = std::thread([this] { LoadStartupData(); });
}

void Init::Update() { ++counter_; }

void Init::Draw() {
  const int level = std::min(counter_ * 10, 255);
  platform::SetBrightness(level, level, level);
  FillBackground();
  if (!loaded()) {
    int w = 0, h = 0;
    platform::GetScreenSize(&w, &h);
    const auto& piece = loading_images_[static_cast<size_t>(PieceAt(counter_))];
    if (piece && piece->handle() >= 0) {
      platform::DrawImage((w - kPieceWidth) / 2, (h - kPieceHeight) / 2, piece->handle(), true);
    }
  }
}

void Init::End() {
  if (loader_.joinable()) loader_.join();
  platform::SetBrightness(255, 255, 255);
}

std::shared_ptr<Base> Init::NextScene() {
  if (loaded() && counter_ > 30) return std::make_shared<Title>(accessor_);
  return nullptr;
}

std::vector<Init::Step> Init::StartupSteps() {
  return {
      {"info.json files", [] { MakeInfoJsonFiles(); }},
      {"config", [this] { ConfigManager::Load("config.json", *config_manager_); }},
      {"edge size", [this] { ModelLoader::SetEdgeSize(config_manager_->edge_size()); }},
      {"model database", [] { ModelDatabase::Instance().Build(); }},
      {"account", [this] { account_manager_->Load("account.xml"); }},
      {"cards", [this] { card_manager_->LoadCards(); }},
  };
}

void Init::LoadStartupData() {
  loaded_.store(false, std::memory_order_release);
  for (auto& [name, step] : StartupSteps()) {
    try {
      step();
    } catch (const std::exception& e) {
      Logger::Error(L"Loading step %s failed: %s", unicode::Utf8ToUtf16(name),
                    unicode::Utf8ToUtf16(EscapeLogText(e.what())));
    } catch (...) {
      Logger::Error(L"Loading step %s failed", unicode::Utf8ToUtf16(name));
    }
  }
  Logger::Info(L"Loading done");
  loaded_.store(true, std::memory_order_release);
}

}  // namespace scene
