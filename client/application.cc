#include "client/application.h"

#include <csignal>
#include <exception>

#include "client/input.h"
#include "client/net/local_server.h"
#include "client/scene/init.h"
#include "client/settings/config_manager.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/font.h"
#include "platform/model/model_kit.h"
#include "platform/window.h"

Application::Application() = default;
Application::~Application() = default;

int Application::Run() {
  const std::wstring banner = unicode::Utf8ToUtf16(kBanner);
  Logger::Info(L"%s", banner);
  if (Init() == -1) return -1;

  int result = 0;
  std::unique_ptr<LocalServerHandle> local_server;
  try {
    local_server = StartLocalServer();
    LoadFont();
    SetFirstScene();
    MainLoop();
  } catch (const std::exception& e) {
    Logger::Error(L"%s", unicode::Utf8ToUtf16(EscapeLogText(e.what())));
    result = 1;
  }
  // A screen that failed is released without its End.
  current_scene_.reset();
  platform::End();
  // The presence object closes before the instance lock, so an immediate restart finds both
  // free.
  local_server.reset();
  instance_lock_.Release();
  return result;
}

int Application::Init() {
  ConfigManager config;
  ConfigManager::Load("config.json", config);

  if (!instance_lock_.Acquire(kInstanceLockName)) {
    Logger::Error(L"Another client is running for this user");
    return -1;
  }

  platform::GraphicsMode mode;
  mode.title = kBanner;
  mode.icon_path = "resources/images/icon.png";
  mode.windowed = !config.fullscreen();
  mode.run_in_background = true;
  mode.width = config.screen_width();
  mode.height = config.screen_height();
  mode.color_bits = 32;
  mode.refresh_rate = 60;
  if (config.antialias()) {
    mode.antialias_samples = 4;
    mode.antialias_quality = 2;
  }
  if (platform::Init(mode) != 0) {
    instance_lock_.Release();
    return -1;
  }
  platform::SetDragFileValid(true);
  platform::ClearDroppedFiles();
  return 0;
}

void Application::LoadFont() {
  if (!platform::RegisterFontFile(std::string(kFontPath))) {
    Logger::Error(L"Cannot load font: %s", unicode::Utf8ToUtf16(kFontPath));
  }
}

void Application::SetFirstScene() {
  auto first = std::make_shared<scene::Init>();
  if (current_scene_) current_scene_->End();
  current_scene_ = first;
  current_scene_->Begin();
}

void Application::MainLoop() {
  while (platform::ProcessMessages()) {
    if (platform::Flip() != 0) break;
    if (platform::Clear() != 0) break;
    if (!current_scene_) break;
    Input::Update();
    current_scene_->Update();
    current_scene_->Draw();
    if (auto next = current_scene_->NextScene()) {
      current_scene_->End();
      current_scene_ = std::move(next);
      current_scene_->Begin();
    }
  }
  if (current_scene_) current_scene_->End();
}
