#include "server/server_session.h"

namespace network {

void Server::ServerSession::Start() { BeginConnection(); }

}  // namespace network
