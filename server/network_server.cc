/*
 * Owns the event loop and both sockets. Run starts the accept chain and the UDP receive chain,
 * each of which re-arms itself from its own completion handler, then blocks in the io_context
 * until Stop. An accepted connection must pass the address's rate limit, the per-address place
 * check and the capacity check before it is started and listed. sessions_ holds weak pointers,
 * which every scan locks one by one; CleanupSessions drops the expired ones after each accept.
 */
#include "server/network_server.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <csignal>

#include "common/logger.h"
#include "server/server_commands.h"
#include "server/server_info.h"
#include "server/server_session.h"

namespace network {

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;

// After an accept fails for want of resources (descriptors, memory), accepting waits this long
// instead of failing again at once.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// After this many failed UDP receives in a row, receiving waits a little between tries.
constexpr int kUdpErrorsBeforePause = 10;
constexpr auto kUdpPause = std::chrono::milliseconds(500);

// Only these four errno values of the system category count as a shortage; any other accept error
// is logged, and accepting resumes at once.
bool IsResourceShortage(const boost::system::error_code& error) {
  switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      // The category check keeps an error of another category that shares one of these numbers
      // from being taken for a shortage.
      return error.category() == boost::system::system_category();
    default:
      return false;
  }
}

}  // namespace

// relay_budgets_ and login_limit_ read config_, which is declared first in the class and so is
// already copied when they are built.
Server::Server(const ServerConfig& config)
    : config_(config),
      acceptor_(io_service_),
      udp_socket_(io_service_),
      accept_pause_(io_service_),
      udp_pause_(io_service_),
      stop_signals_(io_service_, SIGINT, SIGTERM),
      relay_budgets_(config_.relay_burst_bytes, config_.relay_bytes_per_second),
      login_limit_(config_.login_burst, config_.logins_per_second) {
  const tcp::endpoint endpoint(tcp::v4(), config_.port);
  acceptor_.open(endpoint.protocol());
  // The option is set before bind so that a restarted server can bind the port while connections
  // from its last run linger in TIME_WAIT.
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(boost::asio::socket_base::max_listen_connections);
  // The UDP socket uses the same port number as the acceptor, on every IPv4 address.
  udp_socket_.open(udp::v4());
  udp_socket_.bind(udp::endpoint(udp::v4(), config_.port));
}

Server::~Server() = default;

// handler_ is stored before the first accept or receive starts, because AdmitSession and
// HandleDatagram both hand it on.
void Server::Run(CommandCallbackPtr handler) {
  handler_ = std::move(handler);
  StartAccept();
  ReceiveUdp();
  // SIGINT or SIGTERM stops the loop; a wait that ends with an error does nothing.
  stop_signals_.async_wait([this](const boost::system::error_code& error, int) {
    if (!error) Stop();
  });
  io_service_.run();
}

// io_context::stop may be called from another thread, which is how the signal wait and PendingStop
// reach it.
void Server::Stop() {
  io_service_.stop();
  Logger::Info("stop server");
}

// A listed session counts only while it still exists, is connected and is not Closed; the capacity
// check and the information reply both use this number.
int Server::GetUserCount() const {
  int count = 0;
  for (const auto& entry : sessions_) {
    const SessionPtr session = entry.lock();
    if (session && session->IsConnected() && session->GetState() != SessionState::Closed) ++count;
  }
  return count;
}

std::vector<Server::SessionPtr> Server::GetSessions() const {
  std::vector<SessionPtr> sessions;
  sessions.reserve(sessions_.size());
  for (const auto& entry : sessions_) {
    if (SessionPtr session = entry.lock()) sessions.push_back(std::move(session));
  }
  return sessions;
}

// Sends to each listed session that still exists and that the predicate selects, in accept order.
// Expired entries are skipped here, not erased.
int Server::Broadcast(const Command& command,
                      const std::function<bool(const ServerSession&)>& to) {
  int receivers = 0;
  for (const auto& entry : sessions_) {
    const SessionPtr session = entry.lock();
    if (session && to(*session)) {
      session->Send(command);
      ++receivers;
    }
  }
  return receivers;
}

int Server::SendAll(const Command& command) {
  return Broadcast(command, [](const ServerSession& session) { return session.ReceivesRelays(); });
}

int Server::SendOthers(const Command& command, const ServerSession& sender) {
  // Comparing against the copied id leaves out every session with the sender's user id, the sender
  // included.
  const int sender_id = sender.GetUserId();
  return Broadcast(command, [sender_id](const ServerSession& session) {
    return session.ReceivesRelays() && session.GetUserId() != sender_id;
  });
}

// Each accept first builds the session that will own the socket; the chain goes on from OnAccept
// or, after a failure, from the pause timer.
void Server::StartAccept() {
  SessionPtr session;
  try {
    // A session draws its key from the system's random source, which needs a descriptor too.
    session = std::make_shared<ServerSession>(io_service_, config_.login_timeout, relay_budgets_);
  } catch (const std::exception& failure) {
    if (accept_lines_.Take()) Logger::Error("Accept failed: %s", EscapeLogText(failure.what()));
    // Failing to build a session means resources ran short, so accepting waits kAcceptPause
    // instead of retrying at once.
    PauseAccepting();
    return;
  }
  // The lambda's shared_ptr copy keeps the session alive until OnAccept runs, since sessions_
  // holds only weak pointers.
  acceptor_.async_accept(
      session->GetSocket(),
      [this, session](const boost::system::error_code& error) { OnAccept(session, error); });
}

void Server::PauseAccepting() {
  accept_pause_.expires_after(kAcceptPause);
  // A wait that ends with an error, such as a cancelled timer, does not restart accepting.
  accept_pause_.async_wait([this](const boost::system::error_code& error) {
    if (!error) StartAccept();
  });
}

void Server::OnAccept(const SessionPtr& session, const boost::system::error_code& error) {
  // Returning here starts no new accept, so the accept chain ends.
  if (error == boost::asio::error::operation_aborted) return;  // the acceptor is closing
  if (error) {
    // A peer that resets its connection before the accept makes this line: it takes the
    // accept's bound.
    if (accept_lines_.Take()) Logger::Error("Accept failed: %s", error.message());
    // After a shortage, the pause takes the place of the StartAccept below; other errors, such as
    // a peer that reset its connection, accept again at once.
    if (IsResourceShortage(error)) {
      PauseAccepting();
      CleanupSessions();
      return;
    }
  } else {
    AdmitSession(session);
  }
  StartAccept();
  CleanupSessions();
}

void Server::AdmitSession(const SessionPtr& session) {
  try {
    // Before anything of the login: a refused connection costs the server no RSA work.
    const std::string address = session->GetSocket().remote_endpoint().address().to_string();
    // The rate limit is checked before the address and capacity checks. A refused session gets
    // ServerCrowded synchronously and is closed; it is never started or listed.
    if (!login_limit_.Admit(address)) {
      session->SendSync(MakeServerCrowded());
      session->Close();
      return;
    }
    // The per-address check comes before capacity, so a single address is refused at its own bound
    // even while the server has free places.
    if (const char* full = AddressFull(address)) {
      if (accept_lines_.Take()) Logger::Info("Refuse Session from %s: %s", address, full);
      session->SendSync(MakeServerCrowded());
      session->Close();
      return;
    }
    // The new session is not listed yet, so it is not counted. With a capacity of 10 and 10
    // sessions open, the eleventh is refused.
    if (GetUserCount() < config_.capacity) {
      session->SetHandler(handler_);
      // The handler is set before Start so the first command read has a callback. The session is
      // listed before the write limit is worked out, so it counts itself.
      session->Start();
      sessions_.push_back(session);
      session->Send(MakeFingerprintRequest());
      // The newcomer is told the limit in force before it was listed; a changed limit below goes
      // only to sessions whose state is LoggedIn.
      session->Send(MakeWriteLimit(static_cast<std::uint16_t>(write_limit_)));
      const int entries = static_cast<int>(sessions_.size());
      // The count includes expired entries not yet erased. For example, 9 entries give 5000 / 10 =
      // 500, while 7 entries give 5000 / 8 = 625, capped at 600.
      const int limit = std::min(kWriteLimitMax, kWriteLimitBudget / (entries + 1));
      // The broadcast is sent only when the limit changes.
      if (limit != write_limit_) {
        write_limit_ = limit;
        Broadcast(MakeWriteLimit(static_cast<std::uint16_t>(limit)),
                  [](const ServerSession& s) { return s.GetState() == SessionState::LoggedIn; });
      }
    } else {
      if (accept_lines_.Take()) Logger::Info("Refuse Session");
      session->SendSync(MakeServerCrowded());
      session->Close();
    }
  } catch (const std::exception& failure) {
    // A peer gone before its address was read makes this line.
    if (accept_lines_.Take()) Logger::Error("%s", EscapeLogText(failure.what()));
    // remote_endpoint throws when the peer is already gone. The session is unlisted if it was
    // listed, marked Closed, and its socket is closed with the error ignored.
    std::erase_if(sessions_, [&](const auto& entry) { return entry.lock() == session; });
    session->SetState(SessionState::Closed);
    boost::system::error_code ignored;
    session->GetSocket().close(ignored);
  }
}

// Counts the connected, not Closed sessions from the same address. With waiting_per_address at 2,
// two sessions that have not logged in refuse a third, whatever sessions_per_address allows.
const char* Server::AddressFull(const std::string& address) const {
  int waiting = 0;
  int all = 0;
  for (const auto& entry : sessions_) {
    const SessionPtr session = entry.lock();
    if (!session || !session->IsConnected() || session->GetState() == SessionState::Closed) continue;
    if (session->GetAddress() != address) continue;
    ++all;
    if (session->GetState() != SessionState::LoggedIn) ++waiting;
  }
  // The waiting bound is tested first, so its reason is the one given when both bounds are
  // reached.
  if (waiting >= config_.waiting_per_address) return "its connections that have not logged in hold all its places";
  if (all >= config_.sessions_per_address) return "its connections hold all its places";
  return nullptr;
}

void Server::CleanupSessions() {
  // Erasing expired entries after each accept keeps the scans in GetUserCount, AddressFull and
  // Broadcast short.
  std::erase_if(sessions_, [](const auto& entry) { return entry.expired(); });
  if (accept_lines_.Take()) Logger::Info("Active connection: %d", GetUserCount());
}

std::string Server::GetServerInfo() const { return MakeServerInfo(config_, GetUserCount()); }

// Only one receive is pending at a time, into the single udp_buffer_ and udp_sender_. The next
// starts only from OnReceiveUdp, so neither is overwritten while a datagram is handled.
void Server::ReceiveUdp() {
  udp_socket_.async_receive_from(boost::asio::buffer(udp_buffer_), udp_sender_,
                                 [this](const boost::system::error_code& error, std::size_t size) {
                                   OnReceiveUdp(error, size);
                                 });
}

void Server::OnReceiveUdp(const boost::system::error_code& error, std::size_t size) {
  // Received bytes are handled before the error is looked at, since a completion may carry both.
  if (size > 0) HandleDatagram(std::string_view(udp_buffer_.data(), size), udp_sender_);
  // Returning here does not re-arm the receive, so the UDP chain ends.
  if (error == boost::asio::error::operation_aborted) return;  // the socket is closing
  if (!error) {
    // A success resets the count, so only kUdpErrorsBeforePause failures in a row bring the pause.
    udp_errors_in_a_row_ = 0;
    ReceiveUdp();
    return;
  }
  // A datagram sent to a peer that is gone comes back as an error here: the peers decide how often.
  if (LogRateBucket::Process().Take()) Logger::Error("%s", error.message());
  // One failed receive (an ICMP error of an earlier send, say) does not end UDP for the run; a
  // socket that keeps failing is retried at a slower pace.
  if (++udp_errors_in_a_row_ < kUdpErrorsBeforePause) {
    // Errors one to nine in a row re-arm at once. The tenth, and every later error while no
    // success comes between, waits kUdpPause (500 ms).
    ReceiveUdp();
    return;
  }
  udp_pause_.expires_after(kUdpPause);
  udp_pause_.async_wait([this](const boost::system::error_code& e) {
    if (!e) ReceiveUdp();
  });
}

void Server::HandleDatagram(std::string_view bytes, const udp::endpoint& sender) {
  // Datagrams that are empty or start with another byte are dropped without a reply or a line.
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != kServerInfoRequestByte) return;
  if (!handler_) return;
  // The body is everything after the first five bytes, so a datagram of five bytes or fewer gives
  // an empty body.
  std::string body(bytes.size() > 5 ? bytes.substr(5) : std::string_view());
  (*handler_)(Command(CommandHeader::ServerInfoRequest, std::move(body), sender));
}

void Server::PostSendTo(std::string bytes, const udp::endpoint& endpoint) {
  // The bytes move into a shared_ptr that the posted handler holds. SendTo's completion holds it
  // too, so the buffer outlives the asynchronous send.
  boost::asio::post(
      io_service_, [this, bytes = std::make_shared<const std::string>(std::move(bytes)), endpoint] {
        SendTo(bytes, endpoint);
      });
}

void Server::SendTo(std::shared_ptr<const std::string> bytes, const udp::endpoint& endpoint) {
  // The completion captures bytes only to keep the buffer alive; the send's result is dropped.
  udp_socket_.async_send_to(boost::asio::buffer(*bytes), endpoint,
                            [bytes](const boost::system::error_code&, std::size_t) {});
}

void Server::SendUdpTestPacket(const boost::asio::ip::address& address, std::uint16_t port) {
  const udp::endpoint endpoint(address, port);
  // Each of the kUdpTestCount posts carries its own copy of the text and goes out as a separate
  // datagram.
  for (int i = 0; i < kUdpTestCount; ++i) PostSendTo(std::string(kUdpTestText), endpoint);
}

}  // namespace network
