#include "server/server_session.h"

#include <exception>
#include <memory>

#include "common/logger.h"

namespace network {

Server::ServerSession::ServerSession(boost::asio::io_context& io_service,
                                     std::chrono::seconds login_timeout, RelayBudgets& budgets)
    : Session(io_service),
      login_timeout_(login_timeout),
      login_timer_(io_service),
      budgets_(budgets),
      relay_timer_(io_service) {}

void Server::ServerSession::Start() {
  BeginConnection();
  login_timer_.expires_after(login_timeout_);
  login_timer_.async_wait(
      [weak = std::weak_ptr<Session>(shared_from_this())](const boost::system::error_code& error) {
        if (error) return;  // cancelled: logged in, closed or destroyed
        if (const std::shared_ptr<Session> self = weak.lock()) {
          static_cast<ServerSession&>(*self).OnLoginTimeout();
        }
      });
}

void Server::ServerSession::Close() {
  login_timer_.cancel();
  // A paused session has no read armed, and its end is seen only by the next read.
  relay_timer_.cancel();
  Session::Close();
}

void Server::ServerSession::ChargeRelay(double cost) {
  if (state_ == SessionState::Closed) return;
  const auto wait = budgets_.Charge(GetAddress(), static_cast<std::uint32_t>(GetUserId()), cost);
  if (wait <= std::chrono::steady_clock::duration::zero() || relay_paused_) return;
  relay_paused_ = true;
  ++relay_pauses_;
  HoldReading();
  relay_timer_.expires_after(wait);
  relay_timer_.async_wait([self = shared_from_this()](const boost::system::error_code&) {
    auto& session = static_cast<ServerSession&>(*self);
    session.relay_paused_ = false;
    session.ReleaseReading();
  });
}

void Server::ServerSession::OnMalformedPiece(bool encrypted) {
  const CommandCallbackPtr handler = GetHandler();
  if (!handler) return;
  (*handler)(Command(CommandHeader::MalformedPiece, std::string(1, encrypted ? '\1' : '\0'), weak_from_this()));
}

void Server::ServerSession::HoldReading() {
  if (reading_holds_++ == 0) PauseReading();
}

void Server::ServerSession::ReleaseReading() {
  if (reading_holds_ > 0 && --reading_holds_ == 0) ResumeReading();
}

void Server::ServerSession::SetState(SessionState state) {
  state_ = state;
  if (state == SessionState::LoggedIn || state == SessionState::Closed) login_timer_.cancel();
}

void Server::ServerSession::OnLoginTimeout() {
  if (InState(SessionState::LoggedIn | SessionState::Closed)) return;
  GetLogLimit().Info("Closing the session of %s: no login within %d s", GetAddress(),
                     static_cast<int>(login_timeout_.count()));
  CloseNow();
}

void Server::ServerSession::CloseNow() {
  // Closed at once, so the place counts as free before the read loop sees its end; that end
  // delivers the session's ConnectionClosed as for any lost connection.
  SetState(SessionState::Closed);
  try {
    Close();
  } catch (const std::exception& error) {
    Logger::Error("%s", EscapeLogText(error.what()));
  }
}

}  // namespace network
