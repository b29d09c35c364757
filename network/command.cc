/*
 * Builds Command values from a header and a body, optionally tagged with the session or UDP
 * endpoint they came from, and makes the ConnectionClosed command that carries a user id.
 */
#include "network/command.h"

#include <utility>

#include "network/serializer.h"

namespace network {

Command::Command(CommandHeader header, std::string body)
    : header_(header), body_(std::move(body)) {}

Command::Command(CommandHeader header, std::string body, std::weak_ptr<Session> session)
    : header_(header), body_(std::move(body)), session_(std::move(session)) {}

Command::Command(CommandHeader header, std::string body, boost::asio::ip::udp::endpoint endpoint)
    : header_(header), body_(std::move(body)), endpoint_(std::move(endpoint)) {}

Command MakeCommand(std::uint32_t user_id) {
  // No session is attached here, so GetSession on this command gives an expired reference.
  return Command(CommandHeader::ConnectionClosed, serializer::Serialize(user_id));
}

}  // namespace network
