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
// Threads: construction, destruction and SendAccountData on the main thread; PopCommand,
// QueuedCommands, Send, Close, GetUserId and HasSentAccountData from any thread. The session itself
// never leaves this class.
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

#include "client/host_lookup.h"
#include "network/command.h"

namespace network {

class Client {
 public:
  // The client version that the fingerprint command announces.
  static constexpr std::uint16_t kClientVersion = 2;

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

  // Sends the account data (command 17) as the first command of the encrypted session and opens
  // the way for every other command. False (nothing sent) when it went out before.
  bool SendAccountData(const std::string& body);
  // Sends a command once the account data has gone out; false (nothing sent) before that.
  bool Send(const Command& command);
  bool HasSentAccountData() const;

  // Ends the connection on the network thread; a ConnectionClosed follows unless one came
  // already. Any thread.
  void Close();

  // The user id that the server gave in the key exchange; 0 before.
  std::uint32_t GetUserId() const;

 private:
  // Network thread: the setup of the session, the handshake reactions, the queue.
  void Setup();
  void OnCommand(Command command);
  void RunIoService();
  void Push(Command command);

  boost::asio::io_context io_service_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  const std::string public_key_der_;
  const std::string private_key_der_;
  std::shared_ptr<ClientSession> client_session_;

  mutable std::mutex received_mutex_;
  std::deque<Command> received_;

  mutable std::mutex send_mutex_;  // the account data, then everything else, in that order
  bool account_data_sent_ = false;

  std::thread io_thread_;
};

}  // namespace network
