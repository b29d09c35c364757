#include "network/connection_log_limit.h"

#include <utility>

namespace network {

ConnectionLogLimit::ConnectionLogLimit(LogRateBucket& bucket) : bucket_(bucket) {}

void ConnectionLogLimit::SetPeer(std::string peer) {
  std::lock_guard lock(mutex_);
  peer_ = std::move(peer);
}

bool ConnectionLogLimit::Admit() {
  std::lock_guard lock(mutex_);
  ++seen_;
  if (seen_ <= kLoggedLines) return bucket_.Take();
  if (seen_ == kLoggedLines + 1 && bucket_.Take()) {
    Logger::Error("Further errors of the connection of %s are not logged until it ends", peer_);
  }
  ++not_logged_;
  return false;
}

void ConnectionLogLimit::Finish() {
  std::lock_guard lock(mutex_);
  if (std::exchange(finished_, true) || not_logged_ == 0) return;
  if (bucket_.Take()) Logger::Error("%d errors of the connection of %s were not logged", not_logged_, peer_);
}

std::uint64_t ConnectionLogLimit::NotLogged() const {
  std::lock_guard lock(mutex_);
  return not_logged_;
}

}  // namespace network
