#include "client/net/command_manager.h"

#include <string_view>
#include <utility>

#include "client/manager_accessor.h"
#include "client/script/card_manager.h"
#include "client/settings/account_manager.h"
#include "client/world/model_database.h"
#include "client/world/player_manager.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "network/client_commands.h"
#include "network/malformed_command.h"
#include "network/server_command_bodies.h"
#include "network/session.h"

using network::Command;
using network::CommandHeader;

namespace {

// Text from the peer for a log line: escaped and cut by the logger's bound, then widened. It is
// always an argument of the line, never its format.
std::wstring PeerText(std::string_view utf8) { return unicode::Utf8ToUtf16(EscapeLogText(utf8)); }

// A command dropped by the pump counts against the bound of the connection it came from.
template <class... Args>
void LogDropped(const Command& command, const std::wstring& format, const Args&... args) {
  if (const std::shared_ptr<network::Session> session = command.GetSession().lock()) {
    session->GetLogLimit().Error(format, args...);
  } else {
    Logger::Error(format, args...);
  }
}

// A line that a command of the server causes: within the bound on the Info lines of the
// connection it came from.
template <class... Args>
void LogReceived(const Command& command, const std::wstring& format, const Args&... args) {
  if (const std::shared_ptr<network::Session> session = command.GetSession().lock()) {
    session->GetLogLimit().Info(format, args...);
  } else {
    Logger::Info(format, args...);
  }
}

std::wstring HeaderName(CommandHeader header) { return unicode::Utf8ToUtf16(network::CommandName(header)); }

// The statuses in which the pump takes a received command.
constexpr unsigned Taken(int status) { return 1u << status; }
constexpr unsigned kAnyStatus = ~0u;

}  // namespace

CommandManager::CommandManager(std::shared_ptr<ManagerAccessor> accessor) : accessor_(std::move(accessor)) {}

CommandManager::~CommandManager() { SetClient(nullptr); }

void CommandManager::SetClient(std::unique_ptr<network::Client> client) {
  std::lock_guard lock(client_mutex_);
  if (client && client.get() == client_.get()) {
    (void)client.release();  // the same client again: it stays, owned once
    return;
  }
  // Destroyed under the lock: a send that started on the old client has finished, and none
  // can start on it any more.
  client_.reset();
  client_ = std::move(client);
}

bool CommandManager::HasClient() const {
  std::lock_guard lock(client_mutex_);
  return client_ != nullptr;
}

void CommandManager::Update() {
  budget_.Start();
  // A command that changes nothing (an update of a player past the players' bound) takes no
  // place of the count; the time budget still holds for it.
  for (int handled = 0, popped = 0; handled < kMaxCommandsPerUpdate; ++popped) {
    if (popped > 0 && budget_.Spent()) return;  // the rest waits for the next frame
    if (CardsBackedUp()) return;                 // handed on now, events would be dropped
    std::optional<Command> command;
    {
      std::lock_guard lock(client_mutex_);
      if (!client_) return;
      command = client_->PopCommand();
    }
    if (!command) return;
    const int before = status_;
    bool counted = true;
    try {
      counted = Handle(*command);
    } catch (const network::MalformedCommand& error) {
      LogDropped(*command, L"Dropped %s: %s", HeaderName(command->GetHeader()), PeerText(error.what()));
    } catch (const std::exception& error) {
      LogDropped(*command, L"Handling %s failed: %s", HeaderName(command->GetHeader()), PeerText(error.what()));
    }
    if (status_ != before) return;  // the screen sees every status
    if (counted) ++handled;
  }
}

std::shared_ptr<CardManager> CommandManager::Cards() const {
  return accessor_ ? accessor_->GetCardManager() : nullptr;
}

std::shared_ptr<PlayerManager> CommandManager::Players() const {
  return accessor_ ? accessor_->GetPlayerManager() : nullptr;
}

bool CommandManager::CardsBackedUp() const {
  const std::shared_ptr<CardManager> cards = Cards();
  return cards && cards->EventsBackedUp();
}

std::span<const CommandManager::Row> CommandManager::Table() {
  using H = CommandHeader;
  constexpr bool kSent = true;
  constexpr bool kReceived = false;
  static constexpr Row kRows[] = {
      {H::ConnectionClosed, kAnyStatus, &CommandManager::OnConnectionClosed, kReceived},
      {H::StartEncryptedSession, kAnyStatus, &CommandManager::OnStartEncryptedSession, kReceived},
      {H::PlayerPosition, Taken(kStatusConnected), &CommandManager::OnPlayerPosition, kReceived},
      {H::UpdatePosition, 0, nullptr, kSent},
      {H::PlayerUpdateData, kAnyStatus, &CommandManager::OnPlayerUpdateData, kReceived},
      {H::PlayerUpdateRequest, 0, nullptr, kSent},
      {H::PlayerUpdateNotify, kAnyStatus, &CommandManager::OnPlayerUpdateNotify, kReceived},
      {H::ServerCrowded, kAnyStatus, &CommandManager::OnServerCrowded, kReceived},
      {H::ClientVersionError, kAnyStatus, &CommandManager::OnClientVersionError, kReceived},
      {H::AccountData, 0, nullptr, kSent},
      {H::StageInfo, kAnyStatus, &CommandManager::OnStageInfo, kReceived},
      {H::AccountPropertyChange, 0, nullptr, kSent},
      {H::SendJSON, 0, nullptr, kSent},
      {H::ReceiveJSON, kAnyStatus, &CommandManager::OnReceiveJSON, kReceived},
  };
  return kRows;
}

const CommandManager::Row* CommandManager::FindRow(CommandHeader header) {
  for (const Row& row : Table()) {
    if (row.header == header) return &row;
  }
  return nullptr;
}

bool CommandManager::Handle(const Command& command) {
  const Row* row = FindRow(command.GetHeader());
  if (!row || !row->handler || (row->taken & Taken(status_)) == 0) return true;
  return (this->*row->handler)(command);
}

bool CommandManager::OnConnectionClosed(const Command& command) {
  SetStatus(kStatusClosed, &command);
  return true;
}

bool CommandManager::OnStartEncryptedSession(const Command&) {
  SendAccountData();
  return true;
}

bool CommandManager::OnPlayerPosition(const Command& command) {
  const std::shared_ptr<PlayerManager> players = Players();
  if (!players) return true;
  const network::PlayerPositionOf moved = network::ReadPlayerPosition(command.GetBody());
  players->UpdatePosition(moved.user_id, moved.position);
  return true;
}

bool CommandManager::OnPlayerUpdateData(const Command& command) {
  LogReceived(command, std::wstring(L"Receive account database update data"));
  const std::shared_ptr<PlayerManager> players = Players();
  return !players || players->ApplyUpdate(command.GetBody());
}

bool CommandManager::OnPlayerUpdateNotify(const Command& command) {
  const std::shared_ptr<PlayerManager> players = Players();
  if (!players) return true;
  const auto [id, revision] = network::ReadPlayerUpdateNotify(command.GetBody());
  const std::uint32_t known = players->GetRevision(id);
  LogReceived(command, L"Receive account database update notify\u3000%d %d [%d]", id, revision, known);
  if (revision <= known) return true;
  // A player past the players' bound is not asked for.
  if (!players->Admit(id)) return false;
  Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(id, known));
  return true;
}

bool CommandManager::OnServerCrowded(const Command& command) {
  SetStatus(kStatusCrowded, &command);
  return true;
}

bool CommandManager::OnClientVersionError(const Command& command) {
  SetStatus(kStatusVersion, &command);
  return true;
}

bool CommandManager::OnStageInfo(const Command& command) {
  const std::string stage_name = network::ReadStageInfo(command.GetBody());
  {
    std::lock_guard lock(stage_mutex_);
    stage_name_ = stage_name;
  }
  const std::wstring path = ModelDatabase::Instance().ResolveName(unicode::Utf8ToUtf16(stage_name));
  SetStatus(path.empty() ? kStatusStageMissing : kStatusConnected, &command);
  return true;
}

bool CommandManager::OnReceiveJSON(const Command& command) {
  const auto [info, json] = network::ReadReceiveJSON(command.GetBody());
  LogReceived(command, L"Receive JSON: %s %s", PeerText(info), PeerText(json));
  if (const std::shared_ptr<CardManager> cards = Cards()) cards->OnReceiveJSON(info, json);
  return true;
}

void CommandManager::ReportClosed() { SetStatus(kStatusClosed); }

void CommandManager::SetStatus(int status, const Command* cause) {
  if (status_.exchange(status) == status) return;
  if (cause) {
    LogReceived(*cause, L"Connection status: %d", status);  // a server may change it again and again
  } else {
    Logger::Info(L"Connection status: %d", status);
  }
}

void CommandManager::SendAccountData() {
  const std::shared_ptr<AccountManager> account = accessor_ ? accessor_->GetAccountManager() : nullptr;
  std::lock_guard lock(client_mutex_);
  if (!client_) return;
  if (!account) {
    // The server takes nothing else as the first encrypted command: the login cannot go on.
    Logger::Error(std::wstring(L"No account to send as AccountData: the connection is closed"));
    client_->Close();
    return;
  }
  if (!client_->SendAccountData(account->Serialize())) {
    Logger::Error(std::wstring(L"AccountData was not sent: it went out before, or encryption is not on"));
  }
}

std::string CommandManager::GetStageName() const {
  std::lock_guard lock(stage_mutex_);
  return stage_name_;
}

CommandManager::JsonSend CommandManager::SendJSON(const std::string& json) {
  if (json.empty()) return JsonSend::kRefused;
  std::lock_guard lock(client_mutex_);
  if (!client_) {
    Logger::Error(L"Refused to send %s: there is no connection", HeaderName(CommandHeader::SendJSON));
    return JsonSend::kRefused;
  }
  switch (client_->SendWithin(Command(CommandHeader::SendJSON, json), kMaxJsonBacklogBytes)) {
    case network::Client::SendResult::kSent:
      return JsonSend::kSent;
    case network::Client::SendResult::kBacklog:
      return JsonSend::kBacklog;
    case network::Client::SendResult::kBeforeAccountData:
      break;
  }
  Logger::Error(L"Refused to send %s: the login has not sent AccountData yet", HeaderName(CommandHeader::SendJSON));
  return JsonSend::kRefused;
}

bool CommandManager::Send(CommandHeader header, const std::string& body) {
  if (const Row* row = FindRow(header); !row || !row->sent) {
    Logger::Error(L"Refused to send %s: the client does not send it from here", HeaderName(header));
    return false;
  }
  std::lock_guard lock(client_mutex_);
  if (!client_) {
    Logger::Error(L"Refused to send %s: there is no connection", HeaderName(header));
    return false;
  }
  if (!client_->Send(Command(header, body))) {
    // The server's commands cause these (a PlayerUpdateNotify before the login ended): they take
    // the connection's bound.
    client_->GetLogLimit().Error(L"Refused to send %s: the login has not sent AccountData yet", HeaderName(header));
    return false;
  }
  return true;
}

void CommandManager::LogConnectionInfo(const std::wstring& line) {
  std::lock_guard lock(client_mutex_);
  if (client_) {
    client_->GetLogLimit().Info(line);
  } else {
    Logger::Info(line);
  }
}

std::uint32_t CommandManager::GetUserId() const {
  std::lock_guard lock(client_mutex_);
  return client_ ? client_->GetUserId() : 0;
}
