/*
 * Runs a loopback TCP server on its own thread that follows a fixed script for each connection.
 * The constructor lets the kernel pick a free port and reads it back. It opens a stop pipe and
 * then starts Serve. Serve sends every frame to each accepted client, then keeps, closes or resets
 * that client as `then_` says. The destructor wakes Serve through the pipe and joins it.
 */
#include "tests/support/client/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "network/codec.h"

ScriptedServer::ScriptedServer(std::vector<Frame> frames, Then then)
    : frames_(std::move(frames)), then_(then) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at 0 by the value-initialised `address`, so bind takes any free port, and
  // getsockname then writes the chosen one back into `address`.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 8) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe(stop_fds_) != 0) {
    throw std::runtime_error("fake server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  const char stop = 's';
  (void)!::write(stop_fds_[1], &stop, 1);
  // The descriptors are closed only after the join, so Serve never polls one that is already
  // closed.
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_fds_[0]);
  ::close(stop_fds_[1]);
}

void ScriptedServer::Serve() {
  std::vector<int> clients;
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
    // A timeout of -1 blocks until a connection or the stop byte comes.
    if (::poll(fds, 2, -1) < 0) break;
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++accepted_;
    for (const auto& frame : frames_) {
      const std::string bytes = network::Codec::Encode(frame.header, frame.body, nullptr);
      (void)!::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    if (then_ == Then::kWait) {
      // Kept clients stay open until Serve ends and are closed after the loop.
      clients.push_back(client);
      continue;
    }
    if (then_ == Then::kReset) {
      // Linger on with a zero timeout makes the close below send a reset instead of an orderly
      // end.
      linger hard{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(client);
  }
  for (int c : clients) ::close(c);
}
