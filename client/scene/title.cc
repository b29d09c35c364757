#include "client/scene/title.h"

#include <algorithm>

#include "client/input.h"
#include "client/manager_accessor.h"
#include "client/scene/connect.h"
#include "client/script/card_manager.h"
#include "client/settings/account_manager.h"
#include "client/settings/config_manager.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/draw2d.h"
#include "platform/text_entry.h"
#include "platform/window.h"

namespace scene {
namespace {

constexpr UIColor kBlack{0, 0, 0, 255};
constexpr UIColor kTransparent{0, 0, 0, 0};

}  // namespace

Title::Title(std::shared_ptr<ManagerAccessor> accessor)
    : accessor_(std::move(accessor)),
      card_manager_(accessor_->GetCardManager()),
      account_manager_(accessor_->GetAccountManager()),
      config_manager_(accessor_->GetConfigManager()),
      label_(std::make_shared<UILabel>()),
      button_(std::make_shared<UIButton>()) {}

Title::~Title() = default;

void Title::Begin() {
  Logger::Info(L"Screen: title");
  int w = 0, h = 0;
  platform::GetScreenSize(&w, &h);
  if (!host_input_.IsActive()) host_input_.Activate();

  const std::string host = account_manager_ ? account_manager_->GetHost() : "";
  platform::SetTextEntryText(host_input_.key_input_, unicode::Utf8ToUtf16(host));

  host_input_.width_ = 200;
  host_input_.x_ = (w - 200) / 2;
  host_input_.multiline_ = false;
  host_input_.y_ = (h - host_input_.height_) / 2 - 30;
  host_input_.message_ = L"ホストアドレスを入力：";
  host_input_.enter_callback_ = [this](const std::string&) {
    go_ = true;
    return false;
  };

  label_->width_ = 30;
  label_->SetText(L"接続");
  label_->color_ = kBlack;
  label_->bgcolor_ = kTransparent;
  label_->left_ = (w - 26) / 2;
  label_->top_ = (h - host_input_.height_) / 2 + 40;

  button_->height_ = 32;
  button_->left_ = (w - button_->width_) / 2;
  button_->top_ = (h - 32) / 2 + 40;
  button_->on_click_ = [this] { go_ = true; };
}

void Title::Update() {
  InputState input = InputState::FromInput();
  host_input_.Update(input);
  host_input_.blink_ = (host_input_.blink_ + 1) % 60;
  button_->ProcessInput(input);
  button_->Update();
  label_->Update();
  if (go_) ++frame_counter_;
}

void Title::Draw() {
  FillBackground();
  host_input_.Draw();
  button_->Draw();
  label_->Draw();
  platform::SetBlendMode(platform::BlendMode::kAlpha, std::min(frame_counter_ * 10, 255));
  FillBackground();
  platform::SetBlendMode(platform::BlendMode::kNone, 255);
}

std::shared_ptr<Base> Title::NextScene() {
  if (frame_counter_ < 31) return nullptr;
  // A host that the account cannot store is not swapped for the one stored before: the
  // connecting screen shows the connection error.
  const std::string host = unicode::Utf16ToUtf8(host_input_.GetText());
  const bool refused = account_manager_ && !account_manager_->SetHost(host);
  if (refused) {
    Logger::Error("The host address %s cannot be stored in the account: nothing is connected",
                  EscapeLogText(host));
  }
  return std::make_shared<Connect>(accessor_, refused);
}

}  // namespace scene
