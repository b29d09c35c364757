/*
 * Bounds one connection's error lines under a mutex. The first kLoggedLines go through the shared
 * bucket, later ones are only tallied, and Finish reports the tally once.
 */
#include "network/connection_log_limit.h"

#include <utility>

namespace network {

namespace {
std::string InfoLinesOf(const std::string& peer) { return "Info lines of the connection of " + peer; }
}  // namespace

ConnectionLogLimit::ConnectionLogLimit(LogRateBucket& bucket)
    : bucket_(bucket), info_(kInfoBurst, kInfoLinesPerSecond, InfoLinesOf(peer_), LogRateBucket::Level::kInfo) {}

void ConnectionLogLimit::SetPeer(std::string peer) {
  std::lock_guard lock(mutex_);
  peer_ = std::move(peer);
  info_.SetWhat(InfoLinesOf(peer_));
}

bool ConnectionLogLimit::Admit() {
  std::lock_guard lock(mutex_);
  ++seen_;
  // A line among the first kLoggedLines that the shared bucket refuses is not added to
  // not_logged_. Only the next line tries to write the notice, and the notice is lost if the
  // bucket has no token then.
  if (seen_ <= kLoggedLines) return bucket_.Take();
  if (seen_ == kLoggedLines + 1 && bucket_.Take()) {
    Logger::Error("Further errors of the connection of %s are not logged until it ends", peer_);
  }
  ++not_logged_;
  return false;
}

void ConnectionLogLimit::Finish() {
  std::lock_guard lock(mutex_);
  // exchange makes the Info flush and the count line happen on the first call only.
  if (std::exchange(finished_, true)) return;
  info_.Flush();
  if (not_logged_ == 0) return;
  if (bucket_.Take()) Logger::Error("%d errors of the connection of %s were not logged", not_logged_, peer_);
}

std::uint64_t ConnectionLogLimit::NotLogged() const {
  std::lock_guard lock(mutex_);
  return not_logged_;
}

}  // namespace network
