/*
 * Client owns an io_context, a work guard and the network thread that runs it, plus a
 * ClientSession that does the name lookup, the TCP connect, the UDP socket and the login timer.
 * Construction posts Setup, which opens UDP, loads the key pair and starts the session: timer, UDP
 * receive, lookup, then async connect. Commands the session hands to its handler arrive in
 * OnCommand on the network thread, where the four login commands are checked against the current
 * login step and run in order; each command taken is queued for PopCommand on the main thread. The
 * queue is bounded in bytes and pauses the session's reading when full, and sends from other
 * threads go through send_mutex_ and are refused until the account data went out once.
 */
#include "client/net/network_client.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>
#include <system_error>
#include <utility>

#include "common/logger.h"
#include "common/unicode.h"
#include "network/client_commands.h"
#include "network/server_command_bodies.h"
#include "network/session.h"

namespace network {

namespace {

void LogInfo(const wchar_t* text) { Logger::Info(std::wstring(text)); }
// Text made of our own words and of escaped outside text (error messages, the host name).
void LogError(const std::string& utf8) { Logger::Error(unicode::Utf8ToUtf16(utf8)); }

// Whole seconds print as seconds, anything else as milliseconds: 5000 gives "5 seconds", 1500
// gives "1500 ms".
std::string DurationText(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " seconds";
  return std::to_string(duration.count()) + " ms";
}

}  // namespace

// The TCP session of the client with its UDP socket. Everything here runs on the network
// thread, apart from construction and the Session operations that say otherwise.
class Client::ClientSession : public Session {
 public:
  // The UDP socket and the timer use the Session's io_context, so all their handlers run on the
  // network thread.
  ClientSession(boost::asio::io_context& io_service, std::string host, std::uint16_t port, std::uint16_t udp_port,
                Options options)
      : Session(io_service),
        host_(std::move(host)),
        port_(port),
        configured_udp_port_(udp_port),
        options_(std::move(options)),
        udp_socket_(io_service),
        handshake_timer_(io_service) {}

  // Opens the UDP socket on 0.0.0.0 and the configured port (any free one for 0) and stores
  // the bound port as the one to announce. Throws boost::system::system_error.
  void OpenUdp() {
    using boost::asio::ip::udp;
    udp_socket_.open(udp::v4());
    udp_socket_.bind(udp::endpoint(boost::asio::ip::address_v4::any(), configured_udp_port_));
    SetUdpPort(udp_socket_.local_endpoint().port());
  }

  // The handshake timer, the UDP receive, then the name lookup; the connect follows it.
  void Start() override {
    // A session closed before Setup got here starts nothing: no timer, no receive, no lookup.
    if (closed_) return;
    // Each pending operation's handler holds `self`, which keeps the session alive until that
    // operation completes.
    auto self = std::static_pointer_cast<ClientSession>(shared_from_this());
    handshake_timer_.expires_after(options_.handshake_timeout);
    handshake_timer_.async_wait([self](const boost::system::error_code& error) { self->OnHandshakeTimeout(error); });
    ReceiveUdp();
    // The lookup's handler holds only a weak pointer, so a pending lookup does not keep the
    // session alive and a result for a session already gone is dropped.
    std::weak_ptr<ClientSession> weak = self;
    auto lookup = HostLookup::Start(GetIoService(), host_, port_, options_.resolver,
                                [weak](const boost::system::error_code& error, const std::string& text,
                                       const HostLookup::Endpoints& endpoints) {
                                  if (auto session = weak.lock()) session->OnLookup(error, text, endpoints);
                                });
    // The handle must be kept: a HostLookup destroyed here would cancel the lookup at once.
    std::lock_guard lock(lookup_mutex_);
    lookup_ = std::move(lookup);
  }

  // Cancels the lookup and the timer, closes the TCP and the UDP socket; raises
  // boost::system::system_error ("close") when a socket does not close.
  void Close() override {
    // Set first, so that a lookup, connect or timeout handler already queued sees it and does
    // nothing.
    closed_ = true;
    CancelLookup();
    handshake_timer_.cancel();
    boost::system::error_code tcp_error;
    boost::system::error_code udp_error;
    // Both sockets are closed before either error is raised, so a TCP close error does not leave
    // the UDP socket open.
    GetSocket().close(tcp_error);
    udp_socket_.close(udp_error);
    if (tcp_error) throw boost::system::system_error(tcp_error, "close");
    if (udp_error) throw boost::system::system_error(udp_error, "close");
  }

  // For callers where no exception may escape: the destructor's posted close, OnClosed and
  // Shutdown.
  void CloseQuietly() {
    try {
      Close();
    } catch (const std::exception& error) {
      LogError("Closing the connection failed: " + EscapeLogText(error.what()));
    }
  }

  // Any thread.
  void CancelLookup() {
    std::shared_ptr<HostLookup> lookup;
    {
      std::lock_guard lock(lookup_mutex_);
      lookup = lookup_;
    }
    // Cancel runs outside lookup_mutex_, so the lookup's own lock is never taken while this one is
    // held.
    if (lookup) lookup->Cancel();
  }

  void StopHandshakeTimer() { handshake_timer_.cancel(); }

  // An error line, the single report of the lost connection, and the sockets closed.
  void Fail(const std::string& text) {
    LogError(text);
    // Set before Shutdown, so that a later OnClosed for the same loss adds no second line.
    failure_logged_ = true;
    Shutdown();
  }

  // The lost connection has been reported: the sockets are closed, and a loss that no error
  // line explained yet (the peer closed or reset it) gets one.
  void OnClosed() {
    // Only a loss that the client did not close itself and that no line explained yet gets this
    // one.
    if (!closed_ && !failure_logged_) {
      LogError("The connection to " + EscapeLogText(host_) + ":" + std::to_string(port_) + " was closed");
    }
    failure_logged_ = true;
    CloseQuietly();
  }

  // The single report of the lost connection, and the sockets closed.
  void Shutdown() {
    HandleError();
    CloseQuietly();
  }

 private:
  void OnLookup(const boost::system::error_code& error, const std::string& text,
                const HostLookup::Endpoints& endpoints) {
    // A lookup result queued before Close ran is ignored here.
    if (closed_) return;
    if (error) {
      Fail("Host lookup of " + EscapeLogText(host_) + " failed: " + EscapeLogText(text));
      return;
    }
    endpoints_ = endpoints;
    auto self = std::static_pointer_cast<ClientSession>(shared_from_this());
    // async_connect tries the endpoints in turn and reports an error only when none of them
    // connects.
    boost::asio::async_connect(GetSocket(), endpoints_,
                               [self](const boost::system::error_code& error, const boost::asio::ip::tcp::endpoint&) {
                                 self->OnConnect(error);
                               });
  }

  void OnConnect(const boost::system::error_code& error) {
    if (closed_) return;
    if (error) {
      Fail("Connection to " + EscapeLogText(host_) + ":" + std::to_string(port_) + " failed: " + error.message());
      return;
    }
    try {
      // A throw from BeginConnection is reported like a refused connect: one line and the sockets
      // closed.
      BeginConnection();
    } catch (const std::exception& failure) {
      Fail("Connection to " + EscapeLogText(host_) + ":" + std::to_string(port_) +
           " failed: " + EscapeLogText(failure.what()));
    }
  }

  void ReceiveUdp() {
    auto self = std::static_pointer_cast<ClientSession>(shared_from_this());
    udp_socket_.async_receive_from(boost::asio::buffer(udp_buffer_), udp_sender_,
                                   [self](const boost::system::error_code& error, std::size_t size) {
                                     self->OnReceiveUdp(error, size);
                                   });
  }

  // Datagrams are not used; only the socket is kept open for the server's test datagram.
  void OnReceiveUdp(const boost::system::error_code& error, std::size_t) {
    // Any error ends the chain of receives, closing the socket included; without one the receive
    // is rearmed, so one is always pending.
    if (error) {
      Logger::Error(std::wstring(L"UDP\u3000Error"));
      return;
    }
    ReceiveUdp();
  }

  void OnHandshakeTimeout(const boost::system::error_code& error) {
    // A cancelled timer (login finished or session closed) completes with an error and does
    // nothing.
    if (error || closed_) return;
    Fail("The server did not finish the login within " + DurationText(options_.handshake_timeout) +
         ": the connection is closed");
  }

  const std::string host_;
  const std::uint16_t port_;
  const std::uint16_t configured_udp_port_;
  const Options options_;
  HostLookup::Endpoints endpoints_;
  std::mutex lookup_mutex_;  // lookup_ is cancelled from the main thread too
  std::shared_ptr<HostLookup> lookup_;
  boost::asio::ip::udp::socket udp_socket_;
  boost::asio::ip::udp::endpoint udp_sender_;
  std::array<char, 512> udp_buffer_{};
  boost::asio::steady_timer handshake_timer_;
  // Both flags are touched only by handlers on the network thread, so they need no lock.
  bool closed_ = false;
  bool failure_logged_ = false;
};

Client::Client(std::string public_key_der, std::string private_key_der, std::string host, std::uint16_t port,
               std::uint16_t udp_port)
    : Client(std::move(public_key_der), std::move(private_key_der), std::move(host), port, udp_port, Options{}) {}

// The work guard keeps run() from returning while nothing is queued; the session exists before the
// thread starts.
Client::Client(std::string public_key_der, std::string private_key_der, std::string host, std::uint16_t port,
               std::uint16_t udp_port, Options options)
    : work_(boost::asio::make_work_guard(io_service_)),
      public_key_der_(std::move(public_key_der)),
      private_key_der_(std::move(private_key_der)),
      client_session_(std::make_shared<ClientSession>(io_service_, std::move(host), port, udp_port, std::move(options))) {
  // The handler captures `this`; the destructor clears it only after the thread has joined.
  client_session_->SetHandler([this](Command command) { OnCommand(std::move(command)); });
  // Posted before the thread starts, so Setup is the first handler the network thread runs.
  boost::asio::post(io_service_, [this] { Setup(); });
  try {
    io_thread_ = std::thread([this] { RunIoService(); });
  } catch (const std::system_error& error) {
    LogError("The network thread did not start: " + EscapeLogText(error.what()));
    // Without a thread nothing would ever arrive; the queued ConnectionClosed lets the pump move
    // to status 3.
    Push(Command(CommandHeader::ConnectionClosed, std::string()));
  }
}

Client::~Client() {
  try {
    if (io_thread_.joinable()) {
      // The close runs on the network thread like every other session operation; releasing the
      // guard then lets run() return once the aborted operations have completed.
      boost::asio::post(io_service_, [session = client_session_] { session->CloseQuietly(); });
      work_.reset();
      io_thread_.join();
    }
    client_session_->CancelLookup();
    client_session_->SetHandler(CommandCallbackPtr());
    // The count of the lines the bounds held back, also for a connection whose reading was held
    // when it was closed (no read was left to report its end).
    client_session_->GetLogLimit().Finish();
  } catch (...) {
    // Nothing may leave a destructor: stop the loop where it stands and join.
    try {
      // stop() abandons pending handlers, so the join does not wait on work that the guard still
      // holds.
      io_service_.stop();
      if (io_thread_.joinable()) io_thread_.join();
    } catch (...) {
    }
  }
}

void Client::Close() {
  // Only queues Shutdown and returns at once: the connection may still be open when Close returns.
  boost::asio::post(io_service_, [session = client_session_] { session->Shutdown(); });
}

void Client::Setup() {
  try {
    // UDP comes first because the fingerprint announces the bound UDP port; a failure here fails
    // the session before any connect.
    client_session_->OpenUdp();
  } catch (const std::exception& error) {
    client_session_->Fail("The UDP socket could not be opened: " + EscapeLogText(error.what()));
    return;
  }
  try {
    Encrypter& encrypter = client_session_->GetEncrypter();
    encrypter.SetPublicKey(public_key_der_);
    encrypter.SetPrivateKey(private_key_der_);
    LogInfo(L"Starting common key exchange...");
    LogInfo(L"Checking local public key encryption key pair...");
    // A mismatched key pair is only logged; the session still starts.
    if (!encrypter.CheckKeyPair()) Logger::Error(std::wstring(L"Incorrect local key pair"));
    LogInfo(L"Starting a new session...");
    client_session_->Start();
  } catch (const std::exception& error) {
    client_session_->Fail("The connection could not be started: " + EscapeLogText(error.what()));
  }
}

// run() is restarted after a handler throws: the failure goes through Fail, and the loop drains
// the completions the close causes; it returns only when run() ends normally.
void Client::RunIoService() {
  for (;;) {
    try {
      io_service_.run();
      return;
    } catch (const std::exception& error) {
      try {
        client_session_->Fail("The network thread stopped a handler: " + EscapeLogText(error.what()));
      } catch (...) {
      }
    } catch (...) {
      try {
        client_session_->Fail("The network thread stopped a handler");
      } catch (...) {
      }
    }
  }
}

const Client::LoginRow* Client::FindLoginRow(CommandHeader header) {
  // The mask ORs Login values, so one row can accept several steps: CommonKey is taken right after
  // the fingerprint and after the public key went out.
  constexpr auto bit = [](Login step) { return static_cast<unsigned>(step); };
  static constexpr LoginRow kRows[] = {
      {CommandHeader::FingerprintRequest, bit(Login::AwaitFingerprintRequest), &Client::SendFingerprint,
       Login::AwaitKey},
      {CommandHeader::PublicKeyRequest, bit(Login::AwaitKey), &Client::SendPublicKey, Login::AwaitKeyAfterPublicKey},
      {CommandHeader::CommonKey, bit(Login::AwaitKey) | bit(Login::AwaitKeyAfterPublicKey), &Client::InstallCommonKey,
       Login::AwaitStart},
      {CommandHeader::StartEncryptedSession, bit(Login::AwaitStart), &Client::StartEncryption, Login::Done},
  };
  // A header not found here is not a login command and goes to the switch in OnCommand.
  for (const LoginRow& row : kRows) {
    if (row.header == header) return &row;
  }
  return nullptr;
}

const char* Client::LoginText(Login step) {
  switch (step) {
    case Login::AwaitFingerprintRequest:
      return "before the fingerprint request";
    case Login::AwaitKey:
      return "while the common key is awaited";
    case Login::AwaitKeyAfterPublicKey:
      return "after the public key went out";
    case Login::AwaitStart:
      return "while the start of the encrypted session is awaited";
    case Login::Done:
      return "after the key exchange";
  }
  // Reached only for a value outside the enum.
  return "";
}

void Client::OnCommand(Command command) {
  const std::shared_ptr<Session> base = command.GetSession().lock();
  // A command whose session is gone, or is not this client's, gets a null session: its login
  // commands are ignored and a ConnectionClosed reports nothing.
  ClientSession* session = base.get() == client_session_.get() ? client_session_.get() : nullptr;
  if (const LoginRow* row = FindLoginRow(command.GetHeader())) {
    if (!session) return;
    // Example: a second FingerprintRequest in step AwaitKey; its mask holds only
    // AwaitFingerprintRequest, so it is dropped with one bounded line and the step stays AwaitKey.
    if ((row->accepted & static_cast<unsigned>(login_)) == 0) {
      session->GetLogLimit().Error("Dropped %s from the server %s: the login obeys it once, in its own step",
                                   CommandName(command.GetHeader()), LoginText(login_));
      return;
    }
    (this->*row->action)(command, *session);  // a command that fails its action leaves the step as it was
    // Reached only when the action returned; a throw leaves both the step and the queue untouched.
    login_ = row->next;
    // Login commands reach the pump too; StartEncryptedSession there is what makes the
    // CommandManager send the account data.
    Push(std::move(command));
    return;
  }
  switch (command.GetHeader()) {
    case CommandHeader::ServerCrowded:
      // A server may send it again and again: its lines take the connection's bound.
      client_session_->GetLogLimit().Error(std::wstring(L"Server too crowded"));
      break;
    case CommandHeader::ConnectionClosed:
      // OnClosed closes the sockets and adds a line only when no failure was logged yet.
      if (session) session->OnClosed();
      break;
    default:
      break;
  }
  Push(std::move(command));
}

void Client::SendFingerprint(const Command&, ClientSession& session) {
  LogInfo(L"Receive local public key fingerprint request");
  LogInfo(L"Send local public key fingerprint...");
  // Carries the hash of the public key, the client version and the UDP port bound in Setup.
  session.Send(Command(CommandHeader::ClientFingerprint,
                       ClientFingerprintBody(Encrypter::GetHash(public_key_der_), kClientVersion, session.GetUdpPort())));
}

void Client::SendPublicKey(const Command&, ClientSession& session) {
  LogInfo(L"Receive local public key request");
  LogInfo(L"Send local public key...");
  session.Send(Command(CommandHeader::ClientPublicKey, public_key_der_));
}

void Client::InstallCommonKey(const Command& command, ClientSession& session) {
  LogInfo(L"Receive common key and server signature");
  const network::CommonKey common_key = network::ReadCommonKey(command.GetBody());  // its signature is not checked
  // Stored before the key is installed, so the id is kept even when SetCommonKey throws.
  session.SetUserId(static_cast<int>(common_key.user_id));
  session.GetEncrypter().SetCommonKey(common_key.encrypted_key);  // throws for a key that does not decrypt
  // Sent only when the key was installed; a throw skips it and the step stays where it was.
  session.Send(Command(CommandHeader::CommonKeyAck, std::string()));
}

void Client::StartEncryption(const Command&, ClientSession& session) {
  LogInfo(L"Start encrypted session");
  // Encryption is on before the pump sees StartEncryptedSession, which SendAccountData requires
  // through IsEncrypted.
  session.EnableEncryption();
  // The timer stops only here, so the handshake timeout spans lookup, connect and the whole key
  // exchange.
  session.StopHandshakeTimer();
}

// A command counts its fixed size plus its body: a 1000-byte body adds sizeof(Command) + 1000.
std::size_t Client::QueuedSize(const Command& command) { return sizeof(Command) + command.GetBody().size(); }

void Client::Push(Command command) {
  bool pause = false;
  {
    std::lock_guard lock(received_mutex_);
    queued_bytes_ += QueuedSize(command);
    received_.push_back(std::move(command));
    // The pause is asked for once, when the bound is reached; reading_paused_ keeps later pushes
    // from asking again.
    if (queued_bytes_ >= kMaxQueuedBytes && !reading_paused_) pause = reading_paused_ = true;
  }
  // Called outside received_mutex_, so the session's own locking never nests inside it.
  if (pause) client_session_->PauseReading();
}

std::optional<Command> Client::PopCommand() {
  bool resume = false;
  std::optional<Command> command;
  {
    std::lock_guard lock(received_mutex_);
    if (received_.empty()) return std::nullopt;
    command = std::move(received_.front());
    received_.pop_front();
    queued_bytes_ -= QueuedSize(*command);
    // Reading resumes only if this queue paused it, and only once the bytes fall under
    // kResumeQueuedBytes.
    if (reading_paused_ && queued_bytes_ < kResumeQueuedBytes) {
      reading_paused_ = false;
      resume = true;
    }
  }
  if (resume) client_session_->ResumeReading();
  return command;
}

std::size_t Client::QueuedCommands() const {
  std::lock_guard lock(received_mutex_);
  return received_.size();
}

std::size_t Client::QueuedBytes() const {
  std::lock_guard lock(received_mutex_);
  return queued_bytes_;
}

bool Client::SendAccountData(const std::string& body) {
  std::lock_guard lock(send_mutex_);
  // Refused when it went out before or encryption is not on yet; success opens Send and
  // SendWithin.
  if (account_data_sent_ || !client_session_->IsEncrypted()) return false;
  // Sending and setting the flag both happen under send_mutex_, so no other send can go out before
  // the account data.
  client_session_->Send(Command(CommandHeader::AccountData, body));
  account_data_sent_ = true;
  return true;
}

bool Client::Send(const Command& command) {
  std::lock_guard lock(send_mutex_);
  if (!account_data_sent_) return false;
  client_session_->Send(command);
  return true;
}

Client::SendResult Client::SendWithin(const Command& command, std::size_t most_unsent) {
  std::lock_guard lock(send_mutex_);
  if (!account_data_sent_) return SendResult::kBeforeAccountData;
  // The account data check comes first; only then does the session compare its unsent bytes with
  // most_unsent.
  return client_session_->SendWithin(command, most_unsent) ? SendResult::kSent : SendResult::kBacklog;
}

std::size_t Client::UnsentBytes() const { return client_session_->UnsentBytes(); }

bool Client::HasSentAccountData() const {
  std::lock_guard lock(send_mutex_);
  return account_data_sent_;
}

ConnectionLogLimit& Client::GetLogLimit() { return client_session_->GetLogLimit(); }

// InstallCommonKey stored the id as int; the cast gives back the unsigned value the server sent.
std::uint32_t Client::GetUserId() const { return static_cast<std::uint32_t>(client_session_->GetUserId()); }

}  // namespace network
