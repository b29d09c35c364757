#pragma once
// The server's reaction to every command: the server half of the login, the relays of
// positions and JSON, the account changes and their announcements, and the UDP information
// reply. One dispatch table says, for each command, in which session states it is accepted and
// which handler runs it; the dispatcher is a lookup in it.
#include <cstdint>
#include <span>
#include <string>

#include "network/command.h"
#include "network/command_header.h"
#include "server/login_workers.h"
#include "server/proof_failures.h"
#include "server/server_session.h"

class AccountDatabase;
struct ServerConfig;
namespace network {
class KeyPair;
}

class CommandHandler {
 public:
  using Session = network::Server::ServerSession;
  using Handler = void (CommandHandler::*)(const network::Command&, Session*);

  // One row of the dispatch table. `accepted` is a mask of session states; a datagram command
  // has no session and its mask is 0.
  struct Row {
    network::CommandHeader header;
    const network::CommandInfo* info;  // name and direction
    unsigned accepted;
    Handler handler;
  };

  // Client public keys outside these sizes are refused.
  static constexpr unsigned kMinClientKeyBits = 2048;
  static constexpr unsigned kMaxClientKeyBits = 4096;
  // Public exponents longer than this are refused: the exponent sets what the server's RSA work
  // for the key costs, and clients make e = 17 or e = 65537.
  static constexpr unsigned kMaxClientExponentBits = 32;

  CommandHandler(network::Server& server, AccountDatabase& accounts,
                 const network::KeyPair& key_pair, const ServerConfig& config);

  // The callback the server installs in every session and the datagram path.
  network::CommandCallbackPtr AsCallback();
  void operator()(network::Command command);

  static std::span<const Row> DispatchTable();

 private:
  void OnConnectionClosed(const network::Command& command, Session* session);
  void OnCommonKeyAck(const network::Command& command, Session* session);
  void OnClientPublicKey(const network::Command& command, Session* session);
  void OnUpdatePosition(const network::Command& command, Session* session);
  void OnClientFingerprint(const network::Command& command, Session* session);
  void OnPlayerUpdateRequest(const network::Command& command, Session* session);
  void OnAccountData(const network::Command& command, Session* session);
  void OnAccountPropertyChange(const network::Command& command, Session* session);
  void OnSendJSON(const network::Command& command, Session* session);
  void OnServerInfoRequest(const network::Command& command, Session* session);
  void OnMalformedPiece(const network::Command& command, Session* session);

  void Dispatch(const Row& row, const network::Command& command, Session& session);
  // Has the workers encrypt the session key under the account's key and sign it, and sends the
  // result as the CommonKey; the session reads nothing meanwhile, so its commands keep their
  // order. With the workers' queue full the login is refused as crowded.
  void LoginStep(std::uint32_t id, Session& session);
  // A session that ends before its key was proved takes the account made for that key with it,
  // unless another session is proving the same key.
  void ForgetUnprovedAccount(Session& session);
  // The login's visible effects, once the client has shown that it holds the private key.
  void CompleteLogin(Session& session);
  // The session's first encrypted command was not a whole AccountData: the key's next attempt
  // from its address waits longer, and the session ends with a line saying why.
  void FailProof(Session& session, const std::string& why);
  // Logs why and ends the session.
  void CloseSession(Session& session, const std::string& reason);
  // Closes the session's socket and logs its account out if it was the last session of it.
  void EndSession(Session& session);
  void LogoutIfLast(Session& session);
  // The Receive line, within the connection's bound on its Info lines.
  void LogReceive(const network::Command& command, Session* session) const;

  network::Server& server_;
  AccountDatabase& accounts_;
  const network::KeyPair& key_pair_;
  const ServerConfig& config_;
  ProofFailures proof_failures_;
  // Last: its destructor joins the workers, whose jobs use key_pair_.
  LoginWorkers workers_;
};
