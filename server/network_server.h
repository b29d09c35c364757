#pragma once
// The server's network core: one TCP acceptor and one UDP socket on the configured port, the
// sessions in accept order, the capacity check, the write limit every client is told, and the
// broadcasts through which the command handler relays. Everything runs on the one thread that
// calls Run; only Stop may be called from another thread.
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "network/command.h"
#include "common/log_rate_bucket.h"
#include "server/login_rate_limit.h"
#include "server/relay_budgets.h"
#include "server/server_config.h"

namespace network {

class Server {
 public:
  class ServerSession;
  using SessionPtr = std::shared_ptr<ServerSession>;

  // The write limit: the smaller of kWriteLimitMax and kWriteLimitBudget / (sessions + 1).
  static constexpr int kWriteLimitBudget = 5000;
  static constexpr int kWriteLimitMax = 600;
  static constexpr int kFirstWriteLimit = 200;
  static constexpr std::size_t kUdpBufferSize = 2048;
  // The datagram a client receives five times at the UDP port it announced.
  static constexpr std::string_view kUdpTestText = "QQO UDP Test Packet";
  static constexpr int kUdpTestCount = 5;
  // The first byte of an information request datagram.
  static constexpr unsigned char kServerInfoRequestByte = 0xE0;

  // Opens and binds the TCP acceptor (address reuse, largest backlog) and the UDP socket on
  // `port`, IPv4, any address. Raises boost::system::system_error whose text begins with the
  // failed operation ("open", "set_option", "bind", "listen").
  explicit Server(const ServerConfig& config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Accepts sessions and receives datagrams, handing every command to `handler`, until Stop.
  void Run(CommandCallbackPtr handler);
  // From any thread: the event loop stops and Run returns. Logs "stop server".
  void Stop();

  // Sessions whose connection is open.
  int GetUserCount() const;
  int GetCapacity() const { return config_.capacity; }
  const ServerConfig& GetConfig() const { return config_; }
  // The listed sessions that still exist, in accept order.
  std::vector<SessionPtr> GetSessions() const;

  // To every session that has logged in (proved its key); nothing is kept for the others.
  // Returns the number of receivers.
  int SendAll(const Command& command);
  // The same, leaving out every session of the sender's user id.
  int SendOthers(const Command& command, const ServerSession& sender);

  // The JSON text of the information reply, with the current number of sessions.
  std::string GetServerInfo() const;
  // Sends a copy of the bytes as one datagram, after the current completion; results ignored.
  void PostSendTo(std::string bytes, const boost::asio::ip::udp::endpoint& endpoint);
  // The test datagram, five times, to the peer's address and the port it announced.
  void SendUdpTestPacket(const boost::asio::ip::address& address, std::uint16_t port);

 private:
  void StartAccept();
  // Accepting again after a short pause, when resources ran short.
  void PauseAccepting();
  void OnAccept(const SessionPtr& session, const boost::system::error_code& error);
  void AdmitSession(const SessionPtr& session);
  void CleanupSessions();
  // Why a new connection from the address finds no place of its own (config's
  // waiting_per_address, sessions_per_address), or nullptr when it does. Scans the sessions,
  // which the capacity bounds.
  const char* AddressFull(const std::string& address) const;
  void ReceiveUdp();
  void OnReceiveUdp(const boost::system::error_code& error, std::size_t size);
  void HandleDatagram(std::string_view bytes, const boost::asio::ip::udp::endpoint& sender);
  void SendTo(std::shared_ptr<const std::string> bytes,
              const boost::asio::ip::udp::endpoint& endpoint);
  int Broadcast(const Command& command, const std::function<bool(const ServerSession&)>& to);

  ServerConfig config_;
  boost::asio::io_context io_service_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::udp::socket udp_socket_;
  boost::asio::ip::udp::endpoint udp_sender_;
  std::array<char, kUdpBufferSize> udp_buffer_{};
  boost::asio::steady_timer accept_pause_;
  boost::asio::steady_timer udp_pause_;
  boost::asio::signal_set stop_signals_;
  CommandCallbackPtr handler_;
  int write_limit_ = kFirstWriteLimit;
  int udp_errors_in_a_row_ = 0;
  std::vector<std::weak_ptr<ServerSession>> sessions_;
  // What the sessions of each address and each key may have relayed.
  RelayBudgets relay_budgets_;
  // Every accepted connection is a login attempt of its address.
  LoginRateLimit login_limit_;
  // Bounds the lines that every accept writes ("Active connection", "Refuse Session"): anyone who
  // can reach the port makes them, as fast as the server accepts.
  LogRateBucket accept_lines_{256, 32, "connection lines", LogRateBucket::Level::kInfo};
};

}  // namespace network
