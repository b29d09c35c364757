#pragma once
// The main thread's side of the connection: owns the network client, pumps the received
// commands once a frame into the connection status, the stage name, the players and the cards,
// and sends what the screens and the scripts hand it.
//
// The pump's share of a frame is bounded: it stops at a status change, after
// kMaxCommandsPerUpdate commands (an update that the players' bound refuses does not count),
// once its time budget (PumpBudget) is spent, and before any
// command while a card's event queue is backed up (CardManager::EventsBackedUp): it holds back
// rather than let that queue overflow and drop events. The budget never stops the first command of a frame, so
// even commands that each take longer than the budget go on, one a frame. Whatever waits stays
// in the network client's queue, in arrival order; that queue is bounded in bytes and, once
// full, holds the server back through TCP.
//
// Status values: 0 connecting, 2 connected and the stage is known, 3 closed or failed, 4 server
// full, 5 stage missing, 6 client version refused.
//
// Nothing but the handshake goes out before the account data (command 17), which is sent as the
// first encrypted command when the pump takes StartEncryptedSession; until then Send and
// SendJSON refuse with a log line.
//
// Every line that a command of the server causes (what was received, a status change, a send
// refused before the account data, a player who appears or leaves) takes the bounds of the
// connection it came from (network::ConnectionLogLimit), so a server that repeats a command
// costs the log kilobytes.
//
// Threads: SetClient and Update on the main thread; GetStatus, GetStageName, HasClient,
// GetUserId, Send and SendJSON from any thread. Replacing the client and every send that uses it
// are serialised by one lock, so no client is destroyed while a send on it runs; no lock is held
// while the pump calls the players or the cards.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "client/net/network_client.h"
#include "client/net/pump_budget.h"
#include "network/command.h"

class CardManager;
class ManagerAccessor;
class PlayerManager;

class CommandManager {
 public:
  static constexpr int kStatusConnecting = 0;
  static constexpr int kStatusConnected = 2;
  static constexpr int kStatusClosed = 3;
  static constexpr int kStatusCrowded = 4;
  static constexpr int kStatusStageMissing = 5;
  static constexpr int kStatusVersion = 6;

  // At most this many commands are applied in one Update; it stops earlier at a status change,
  // when its time budget is spent, or while the cards cannot take more events.
  static constexpr int kMaxCommandsPerUpdate = 64;

  using Handler = bool (CommandManager::*)(const network::Command& command);
  // One row of the pump's table: a command of the client's side of the protocol. `taken` is a
  // mask of the statuses (1 << status) in which the pump hands the received command to
  // `handler`; in any other status, or without a row, the pump passes over it without a line.
  // `sent`: Send sends it (the commands of the client's steady state; the handshake belongs to
  // the network thread). A command the client only sends has no handler and takes no status.
  // The handler returns false for a command that changed nothing (an update of a player past
  // the players' bound), which the pump's count of commands leaves out.
  struct Row {
    network::CommandHeader header;
    unsigned taken;
    Handler handler;
    bool sent;
  };
  static std::span<const Row> Table();
  // The row of a header, or nullptr for a command that the pump neither takes nor sends.
  static const Row* FindRow(network::CommandHeader header);

  explicit CommandManager(std::shared_ptr<ManagerAccessor> accessor);
  ~CommandManager();
  CommandManager(const CommandManager&) = delete;
  CommandManager& operator=(const CommandManager&) = delete;

  // Destroys the old client first (its connection closed, its network thread joined), then
  // keeps the new one; empty leaves no client.
  void SetClient(std::unique_ptr<network::Client> client);
  bool HasClient() const;

  // The command pump; once a frame.
  void Update();
  // Replaces the pump's time budget (main thread, between Updates): a test's own clock.
  void SetPumpBudget(PumpBudget budget) { budget_ = std::move(budget); }
  // Status 3 without a connection: for a connection that could not even be tried.
  void ReportClosed();

  int GetStatus() const { return status_; }
  std::string GetStageName() const;

  // What a card's texts may leave waiting: once this many bytes wait to be written to the server
  // (which reads a sender no faster than its relay bound), a further text is refused, so a card
  // that sends faster than the server relays loses its own texts, never the connection (which
  // closes at network::Session::kMaxUnsentBytes). Two of the largest texts at their worst
  // escaping, 16 s of what the server relays of one user.
  static constexpr std::size_t kMaxJsonBacklogBytes = 8 * 1024 * 1024;

  enum class JsonSend { kSent, kRefused, kBacklog };
  // Command 20 with the text. Empty text sends nothing (kRefused, no line); without a connection
  // or before the account data: kRefused with a log line; kBacklog (no line: the caller's to
  // write) when kMaxJsonBacklogBytes wait already.
  JsonSend SendJSON(const std::string& json);
  // Sends a command of the client's steady state (the table's `sent` rows: 7, 12, 17, 19, 20).
  // False, with a log line, without a client, before the account data went out, or for any
  // other header.
  bool Send(network::CommandHeader header, const std::string& body);

  // The own user id of the connection; 0 without client or before the key exchange.
  std::uint32_t GetUserId() const;

  // An Info line that the server's commands cause further on (a player appears or leaves):
  // within the bound of the connection's Info lines; plain when there is no connection.
  void LogConnectionInfo(const std::wstring& line);

 private:
  // Whether a card's event queue is backed up, so that the next command waits.
  bool CardsBackedUp() const;
  // The row's handler when the row takes the command in the current status; true otherwise.
  bool Handle(const network::Command& command);
  bool OnConnectionClosed(const network::Command& command);
  bool OnStartEncryptedSession(const network::Command& command);
  bool OnPlayerPosition(const network::Command& command);
  bool OnPlayerUpdateData(const network::Command& command);
  bool OnPlayerUpdateNotify(const network::Command& command);
  bool OnServerCrowded(const network::Command& command);
  bool OnClientVersionError(const network::Command& command);
  bool OnStageInfo(const network::Command& command);
  bool OnReceiveJSON(const network::Command& command);
  std::shared_ptr<CardManager> Cards() const;
  std::shared_ptr<PlayerManager> Players() const;
  // `cause`: the server's command that changed it, whose connection bounds the line.
  void SetStatus(int status, const network::Command* cause = nullptr);
  void SendAccountData();

  const std::shared_ptr<ManagerAccessor> accessor_;

  mutable std::mutex client_mutex_;  // client_, and every send through it
  std::unique_ptr<network::Client> client_;

  PumpBudget budget_;  // main thread

  std::atomic<int> status_{0};
  mutable std::mutex stage_mutex_;
  std::string stage_name_;  // UTF-8
};
