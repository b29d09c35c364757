#include "client/scene/connect.h"

#include <boost/format.hpp>

#include "client/input.h"
#include "client/manager_accessor.h"
#include "client/net/command_manager.h"
#include "client/net/network_client.h"
#include "client/scene/main_loop.h"
#include "client/scene/title.h"
#include "client/script/card_manager.h"
#include "client/settings/account_manager.h"
#include "client/settings/config_manager.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/window.h"

namespace scene {
namespace {

constexpr UIColor kBlack{0, 0, 0, 255};
constexpr UIColor kTransparent{0, 0, 0, 0};

void Paint(UILabel& label, int32_t width, const std::wstring& text) {
  label.width_ = width;
  label.SetText(text);
  label.color_ = kBlack;
  label.bgcolor_ = kTransparent;
}

// The first `max_chars` characters of UTF-8 text, cut before a character's lead byte; "…" marks
// a cut.
std::string CutText(const std::string& utf8, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (chars++ == max_chars) return utf8.substr(0, i) + "\xE2\x80\xA6";
  }
  return utf8;
}

}  // namespace

Connect::Connect(std::shared_ptr<ManagerAccessor> accessor, bool host_refused)
    : accessor_(std::move(accessor)),
      card_manager_(accessor_->GetCardManager()),
      account_manager_(accessor_->GetAccountManager()),
      config_manager_(accessor_->GetConfigManager()),
      command_manager_(std::make_shared<CommandManager>(accessor_)),
      status_label_(std::make_shared<UILabel>()),
      cancel_label_(std::make_shared<UILabel>()),
      cancel_button_(std::make_shared<UIButton>()),
      host_refused_(host_refused) {
  accessor_->SetCommandManager(command_manager_);
}

Connect::~Connect() = default;

std::wstring Connect::StatusText(int status, const std::string& stage_name) {
  switch (status) {
    case CommandManager::kStatusClosed:
      return L"エラー：接続に失敗しました";
    case CommandManager::kStatusCrowded:
      return L"エラー：人数が多すぎます";
    case CommandManager::kStatusStageMissing:
      // The stage name is the server's text: an argument, never part of the format.
      return (boost::wformat(L"エラー：接続するにはステージデータ「%s」が必要です") %
              unicode::Utf8ToUtf16(CutText(stage_name, kMaxStageNameChars)))
          .str();
    case CommandManager::kStatusVersion:
      return L"エラー：サーバーとクライアントのバージョンが対応していません";
    default:
      return L"";
  }
}

void Connect::Begin() {
  Logger::Info(L"Screen: connecting");
  int w = 0, h = 0;
  platform::GetScreenSize(&w, &h);
  Paint(*status_label_, 450, L"接続中...");
  status_label_->left_ = 40;
  status_label_->top_ = 40;
  Paint(*cancel_label_, 100, L"キャンセル");
  cancel_label_->left_ = w - cancel_button_->width_ - 25;
  cancel_label_->top_ = h - cancel_button_->height_ + 35;
  cancel_button_->left_ = w - cancel_button_->width_ - 40;
  cancel_button_->height_ = 32;
  cancel_button_->top_ = h - 72;
  cancel_button_->on_click_ = [this] { cancel_ = true; };

  if (host_refused_) {
    command_manager_->ReportClosed();
  } else if (account_manager_ && config_manager_) {
    command_manager_->SetClient(std::make_unique<network::Client>(
        account_manager_->GetPublicKey(), account_manager_->GetPrivateKey(),
        account_manager_->GetHost(), config_manager_->port(), config_manager_->udp_port()));
  }
}

void Connect::Update() {
  command_manager_->Update();
  const int status = command_manager_->GetStatus();
  const std::wstring text = StatusText(status, command_manager_->GetStageName());
  if (!text.empty()) {
    if (status != shown_status_) status_label_->SetText(text);
    command_manager_->SetClient(nullptr);
  }
  shown_status_ = status;

  InputState input = InputState::FromInput();
  cancel_button_->ProcessInput(input);
  cancel_button_->Update();
  cancel_label_->Update();
  status_label_->Update();
}

void Connect::Draw() {
  FillBackground();
  status_label_->Draw();
  cancel_button_->Draw();
  cancel_label_->Draw();
}

std::shared_ptr<Base> Connect::NextScene() {
  if (command_manager_->GetStatus() == CommandManager::kStatusConnected) {
    return std::make_shared<MainLoop>(accessor_);
  }
  if (cancel_) return std::make_shared<Title>(accessor_);
  return nullptr;
}

}  // namespace scene
