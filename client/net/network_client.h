#pragma once
// One connection of the client to a server: the TCP session with its UDP socket, the event loop
// on a network thread of its own, the client's half of the key exchange, and the queue of every
// received command, which the command pump empties on the main thread.
//
// Construction returns at once: the name lookup, the connect and the handshake run on the
// network thread. Every way the connection can fail (lookup, UDP bind, keys, connect, a reset,
// an exception in a handler, a server that does not finish the handshake in time) ends in one
// local ConnectionClosed on the queue. Destruction closes the connection on the network thread
// and joins it; it never waits for a slow name server and never throws.
//
// The server is trusted no further than the login: each command of the key exchange
// (FingerprintRequest, PublicKeyRequest, CommonKey, StartEncryptedSession) is obeyed once, in the
// step of the login it belongs to; at any other time it is dropped with a log line and never
// queued, so the key and the user id of a session never change once the key is installed.
//
// The queue is bounded in bytes: once it holds kMaxQueuedBytes, the network thread stops
// reading from the socket (the pieces already read wait undecoded), so TCP holds the server
// back; it reads again once the pump has taken the queue below kResumeQueuedBytes. The queue
// thus holds at most the bound plus one command.
//
// Threads: construction, destruction and SendAccountData on the main thread; PopCommand,
// QueuedCommands, QueuedBytes, Send, Close, GetUserId and HasSentAccountData from any thread. The
// session itself never leaves this class.
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client/net/host_lookup.h"
#include "network/command.h"
#include "network/connection_log_limit.h"

namespace network {

class Client {
 public:
  // The received queue's bound, counted as the commands' bodies plus their records.
  static constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;
  static constexpr std::size_t kResumeQueuedBytes = kMaxQueuedBytes / 2;
  // What one queued command counts against the bound.
  static std::size_t QueuedSize(const Command& command);

  struct Options {
    // From the start of the connection until the server starts the encrypted session.
    std::chrono::milliseconds handshake_timeout = std::chrono::seconds(30);
    // The name lookup; empty: the system's resolver.
    HostLookup::Resolver resolver;
  };

  class ClientSession;

  // udp_port 0 binds any free port and announces that one.
  Client(std::string public_key_der, std::string private_key_der, std::string host, std::uint16_t port,
         std::uint16_t udp_port);
  Client(std::string public_key_der, std::string private_key_der, std::string host, std::uint16_t port,
         std::uint16_t udp_port, Options options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The oldest received command, or nothing when none is queued.
  std::optional<Command> PopCommand();
  std::size_t QueuedCommands() const;
  std::size_t QueuedBytes() const;

  // Sends the account data (command 17) as the first command of the encrypted session and opens
  // the way for every other command. False (nothing sent) when it went out before.
  bool SendAccountData(const std::string& body);
  // Sends a command once the account data has gone out; false (nothing sent) before that.
  bool Send(const Command& command);
  enum class SendResult { kSent, kBeforeAccountData, kBacklog };
  // Send, unless more than `most_unsent` bytes would then wait to be written to the server
  // (kBacklog, nothing sent).
  SendResult SendWithin(const Command& command, std::size_t most_unsent);
  bool HasSentAccountData() const;
  // What waits to be written to the server, counted as the session's bound counts it.
  std::size_t UnsentBytes() const;

  // Ends the connection on the network thread; a ConnectionClosed follows unless one came
  // already. Any thread.
  void Close();

  // The user id that the server gave in the key exchange; 0 before.
  std::uint32_t GetUserId() const;

  // The bounds on the lines that this connection's server causes (its errors, its Info lines);
  // the owner logs what it refuses or reports for the server's commands through them. Any thread.
  ConnectionLogLimit& GetLogLimit();

 private:
  // The steps of the login as the client goes through them, one bit each.
  enum class Login : unsigned {
    AwaitFingerprintRequest = 1u << 0,  // connected, nothing asked yet
    AwaitKey = 1u << 1,                 // the fingerprint went out
    AwaitKeyAfterPublicKey = 1u << 2,   // the public key went out on request
    AwaitStart = 1u << 3,               // the common key is installed
    Done = 1u << 4,                     // the session is encrypted: the key exchange is over
  };
  using Action = void (Client::*)(const Command& command, ClientSession& session);
  // One row of the login table: the steps in which the command is obeyed, its action, and the
  // step that follows.
  struct LoginRow {
    CommandHeader header;
    unsigned accepted;
    Action action;
    Login next;
  };
  static const LoginRow* FindLoginRow(CommandHeader header);
  static const char* LoginText(Login step);

  // Network thread: the setup of the session, the handshake reactions, the queue.
  void Setup();
  void OnCommand(Command command);
  void RunIoService();
  void Push(Command command);
  void SendFingerprint(const Command& command, ClientSession& session);
  void SendPublicKey(const Command& command, ClientSession& session);
  void InstallCommonKey(const Command& command, ClientSession& session);
  void StartEncryption(const Command& command, ClientSession& session);

  boost::asio::io_context io_service_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  const std::string public_key_der_;
  const std::string private_key_der_;
  std::shared_ptr<ClientSession> client_session_;

  Login login_ = Login::AwaitFingerprintRequest;  // network thread

  mutable std::mutex received_mutex_;  // received_, queued_bytes_, reading_paused_
  std::deque<Command> received_;
  std::size_t queued_bytes_ = 0;
  bool reading_paused_ = false;

  mutable std::mutex send_mutex_;  // the account data, then everything else, in that order
  bool account_data_sent_ = false;

  std::thread io_thread_;
};

}  // namespace network
