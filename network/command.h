#pragma once
// One command: header, body, the session it came from and, for datagram commands, the sender.
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "network/command_header.h"

namespace network {

class Session;

class Command {
 public:
  // A command to be sent: no session, the default endpoint (IPv4 0.0.0.0, port 0).
  Command(CommandHeader header, std::string body);
  // A command decoded by a session.
  Command(CommandHeader header, std::string body, std::weak_ptr<Session> session);
  // A command made from a datagram (the server's UDP side).
  Command(CommandHeader header, std::string body, boost::asio::ip::udp::endpoint endpoint);

  CommandHeader GetHeader() const { return header_; }
  const std::string& GetBody() const { return body_; }
  // A copy of the weak reference; it never keeps the session alive.
  std::weak_ptr<Session> GetSession() const { return session_; }
  const boost::asio::ip::udp::endpoint& GetEndpoint() const { return endpoint_; }

 private:
  CommandHeader header_;
  std::string body_;
  std::weak_ptr<Session> session_;
  boost::asio::ip::udp::endpoint endpoint_;
};

// Receives every decoded command of a session and its local ConnectionClosed.
using CommandCallback = std::function<void(Command)>;
using CommandCallbackPtr = std::shared_ptr<CommandCallback>;

// ConnectionClosed carrying a user id: the body is the big-endian u32 id.
Command MakeCommand(std::uint32_t user_id);

}  // namespace network
