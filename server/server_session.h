#pragma once
// The server's kind of session. Beside the protocol session it keeps where the connection stands
// in the login, which decides the commands it may send and the relays it receives, and it closes
// a connection that has not logged in within a bound. The io_context's thread only.
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>

#include "network/session.h"
#include "server/relay_budgets.h"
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

  // What the sessions of one address, and of one key, may cost the server in relays by default
  // (config.json may set others; RelayBudgets keeps them): a burst of kRelayBurstBytes, then
  // kRelayBytesPerSecond, counted as the bytes the server sends (each frame's bytes times its
  // receivers) and the bytes it reads. Past the bound the server stops reading from the session
  // until its principals owe nothing again, so the sender's own TCP slows it down and nothing it
  // sent is lost. One address or key then makes each receiver take at most kRelayBytesPerSecond
  // divided by the receivers: 1 MiB/s with two users, 100 KiB/s at a full server (capacity 20),
  // and at most 2 MiB/s from all senders together, which a client in the world takes with room to
  // spare; a chatting user sends a few hundred bytes a second to each receiver, and the burst lets
  // the largest text go to eight receivers at once.
  static constexpr double kRelayBurstBytes = 16.0 * 1024 * 1024;
  static constexpr double kRelayBytesPerSecond = 2.0 * 1024 * 1024;
  // What a command costs beyond its bytes (its frame, its decryption and dispatch, its place in
  // every queue it enters), for the command read and for each frame sent: a flood of the smallest
  // commands is bounded at about 30,000 a second by address.
  static constexpr std::size_t kRelayCommandCost = 64;
  // A peer whose pieces fail to decode more often than this is not speaking the protocol (a
  // client never sends such a piece) and is closed; the count is below kMaxCommandsBeforeLogin, so
  // the line that closes it says why whether it logged in or not.
  static constexpr unsigned kMaxMalformedPieces = 8;

  // `budgets` (the server's, for every session) outlives the session.
  ServerSession(boost::asio::io_context& io_service, std::chrono::seconds login_timeout, RelayBudgets& budgets);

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
  // Charges `cost` bytes to the session's address and key (RelayBudgets); past their bound,
  // reading pauses after the command being handled until the bound lets the next one go. A closed
  // session is charged nothing.
  void ChargeRelay(double cost);
  // Counts one piece that did not decode: false once there were more than kMaxMalformedPieces.
  bool CountMalformedPiece() { return ++malformed_pieces_ <= kMaxMalformedPieces; }
  // Reading pauses while anything holds it (the relay bound, a login's key work on the workers)
  // and goes on once the last hold is released.
  void HoldReading();
  void ReleaseReading();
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
  RelayBudgets& budgets_;
  unsigned malformed_pieces_ = 0;
  // While reading is paused for the relay bound; its wait holds the session, which has no read
  // armed meanwhile, until reading goes on.
  boost::asio::steady_timer relay_timer_;
  bool relay_paused_ = false;
  unsigned reading_holds_ = 0;
  std::uint64_t relay_pauses_ = 0;
};

}  // namespace network
