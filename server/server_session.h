#pragma once
// The server's kind of session. Beside the protocol session it keeps where the connection stands
// in the login, which decides the commands it may send and the relays it receives, and it closes
// a connection that has not logged in within a bound. The io_context's thread only.
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>

#include "network/session.h"
#include "network/token_bucket.h"
#include "server/network_server.h"

namespace network {

// Where a session stands; the values are bits, so a set of states is a mask.
enum class SessionState : unsigned {
  AwaitFingerprint = 1 << 0,  // accepted, FingerprintRequest sent
  AwaitPublicKey = 1 << 1,    // the fingerprint was unknown, PublicKeyRequest sent
  AwaitKeyAck = 1 << 2,       // CommonKey sent
  AwaitAccountData = 1 << 3,  // encryption started; the first encrypted command must prove the key
  LoggedIn = 1 << 4,          // the client proved its key: logged in and announced
  Closed = 1 << 5,            // closed by the server or lost; logged out
};

constexpr unsigned operator|(SessionState a, SessionState b) {
  return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}
constexpr unsigned operator|(unsigned a, SessionState b) { return a | static_cast<unsigned>(b); }

class Server::ServerSession : public Session {
 public:
  // A connection that has not logged in `login_timeout` after its accept (the configuration's,
  // 30 s by default) is closed, so that silent or stalled connections give their places back. A
  // logged-in session may stay idle as long as it likes.
  static constexpr std::chrono::seconds kLoginTimeout{30};
  // A login takes four commands (fingerprint, public key, key acknowledgement, account data); a
  // connection that sends more than this many before it has logged in is doing something else
  // (repeating a refused fingerprint at wire speed, say) and is closed, so that what it costs
  // the log and the server's thread stays small.
  static constexpr unsigned kMaxCommandsBeforeLogin = 16;

  // What one logged-in session may have relayed by default (config.json may set others): a burst
  // of kRelayBurstBytes, then kRelayBytesPerSecond. Each relayed command counts its body and
  // kRelayCommandCost. Past the bound the server stops reading from the session until the bucket owes nothing again, so the
  // sender's own TCP slows it down and nothing it sent is lost. With a full server (capacity 20)
  // every receiver then takes at most 20 x 512 KiB/s = 10 MiB/s of relays, which a client in the
  // world takes with room to spare; a chatting user sends a few hundred bytes a second, and the
  // burst lets two of the largest texts go at once.
  static constexpr double kRelayBurstBytes = 4.0 * 1024 * 1024;
  static constexpr double kRelayBytesPerSecond = 512.0 * 1024;
  // What a relayed command costs beyond its body (its frame for every receiver, its encryption,
  // its place in every queue): a flood of positions is bounded at about 7000 a second, while
  // thousands of small texts still pass within the burst.
  static constexpr std::size_t kRelayCommandCost = 64;

  explicit ServerSession(boost::asio::io_context& io_service,
                         std::chrono::seconds login_timeout = kLoginTimeout,
                         double relay_burst_bytes = kRelayBurstBytes,
                         double relay_bytes_per_second = kRelayBytesPerSecond);

  // Marks the connection open, switches the send delay off, sets the 1 MiB receive buffer,
  // stores the peer's address, starts reading and starts the login timeout. Raises
  // boost::system::system_error ("set_option", "remote_endpoint").
  void Start() override;
  // Closes the socket; the login timeout ends with it, and a pause of reading ends at once.
  void Close() override;
  // Marks the session closed (its place is free at once) and closes it; a failure to close is
  // logged.
  void CloseNow();

  SessionState GetState() const { return state_; }
  // Logged in or closed: the login timeout ends.
  void SetState(SessionState state);
  bool InState(unsigned mask) const { return (mask & static_cast<unsigned>(state_)) != 0; }
  // Relays and announcements go only to sessions that have proved their key: a session whose
  // encryption has started but whose proof is still to come receives nothing encrypted, since
  // a frame of known content would give its peer the cipher stream that a forged proof needs.
  bool ReceivesRelays() const { return state_ == SessionState::LoggedIn; }

  // The account of the login in progress; it becomes the session's user id once the client has
  // proved that it holds the account's private key.
  std::uint32_t GetPendingUserId() const { return pending_user_id_; }
  void SetPendingUserId(std::uint32_t id) { pending_user_id_ = id; }

  // Counts one command received before the login: false once there were more than
  // kMaxCommandsBeforeLogin.
  bool CountCommandBeforeLogin() { return ++commands_before_login_ <= kMaxCommandsBeforeLogin; }
  // Counts a relay of a command with a body of `body_bytes` against the session's bound; past
  // it, reading pauses after the command being handled until the bound lets the next one go.
  void ChargeRelay(std::size_t body_bytes);
  // The times reading paused for the relay bound.
  std::uint64_t RelayPauses() const { return relay_pauses_; }

 protected:
  // Hands a local MalformedPiece to the callback, which charges and counts it like a command.
  void OnMalformedPiece(bool encrypted) override;

 private:
  // Closes the session unless it has logged in (or closed) meanwhile.
  void OnLoginTimeout();

  const std::chrono::seconds login_timeout_;
  SessionState state_ = SessionState::AwaitFingerprint;
  std::uint32_t pending_user_id_ = 0;
  unsigned commands_before_login_ = 0;
  // Its wait holds only a weak reference: the timer never keeps the session alive.
  boost::asio::steady_timer login_timer_;
  network::TokenBucket relay_bucket_;
  // While reading is paused for the relay bound; its wait holds the session, which has no read
  // armed meanwhile, until reading goes on.
  boost::asio::steady_timer relay_timer_;
  bool relay_paused_ = false;
  std::uint64_t relay_pauses_ = 0;
};

}  // namespace network
