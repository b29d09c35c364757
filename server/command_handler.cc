#include "server/command_handler.h"

#include <cryptopp/rsa.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <optional>
#include <vector>

#include "common/logger.h"
#include "network/client_commands.h"
#include "network/der.h"
#include "network/key_pair.h"
#include "common/log_rate_bucket.h"
#include "network/malformed_command.h"
#include "network/player_field.h"
#include "network/relay_bounds.h"
#include "server/account_data.h"
#include "server/account_database.h"
#include "common/json_text.h"
#include "server/server_commands.h"
#include "server/server_config.h"

using network::Command;
using network::CommandHeader;
using network::SessionState;

namespace {

constexpr unsigned kAnyState = SessionState::AwaitFingerprint | SessionState::AwaitPublicKey |
                               SessionState::AwaitKeyAck | SessionState::AwaitAccountData |
                               SessionState::LoggedIn | SessionState::Closed;
// AccountData is the command that proves the key, once: afterwards the account changes through
// AccountPropertyChange.
constexpr unsigned kProving = static_cast<unsigned>(SessionState::AwaitAccountData);
constexpr unsigned kLoggedIn = static_cast<unsigned>(SessionState::LoggedIn);

const char* StateText(SessionState state) {
  switch (state) {
    case SessionState::AwaitFingerprint:
      return "before its fingerprint";
    case SessionState::AwaitPublicKey:
      return "while its public key is awaited";
    case SessionState::AwaitKeyAck:
      return "while its key acknowledgement is awaited";
    case SessionState::AwaitAccountData:
      return "before it proved its key";
    case SessionState::LoggedIn:
      return "after its login";
    case SessionState::Closed:
      return "after it was closed";
  }
  return "";
}

// Empty when the DER is an RSA public key of a size the server takes, in its canonical encoding
// (so one key is one account); otherwise why it is refused.
std::string CheckClientPublicKey(const std::string& der) {
  CryptoPP::RSA::PublicKey key;
  try {
    network::der::Decode(key, der, "client public key");
  } catch (const std::exception& error) {
    return der.empty() ? "the key is empty" : error.what();
  }
  const unsigned bits = key.GetModulus().BitCount();
  if (bits < CommandHandler::kMinClientKeyBits || bits > CommandHandler::kMaxClientKeyBits) {
    return "a key of " + std::to_string(bits) + " bits";
  }
  if (const unsigned e = key.GetPublicExponent().BitCount(); e > CommandHandler::kMaxClientExponentBits) {
    return "a public exponent of " + std::to_string(e) + " bits";
  }
  if (network::der::Encode(key) != der) return "the key is not in its canonical encoding";
  return {};
}

// What sending `command` to `receivers` sessions costs the server (Server::ServerSession).
double SendCost(const Command& command, int receivers) {
  return static_cast<double>(receivers) *
         static_cast<double>(command.GetBody().size() + 1 + network::Server::ServerSession::kRelayCommandCost);
}

// UTC, ISO extended to the second: 2013-05-01T09:41:07.
std::string UtcTimeText() {
  return boost::posix_time::to_iso_extended_string(
      boost::posix_time::second_clock::universal_time());
}

}  // namespace

CommandHandler::CommandHandler(network::Server& server, AccountDatabase& accounts,
                               const network::KeyPair& key_pair, const ServerConfig& config)
    : server_(server), accounts_(accounts), key_pair_(key_pair), config_(config) {}

std::span<const CommandHandler::Row> CommandHandler::DispatchTable() {
  const auto row = [](CommandHeader header, unsigned accepted, Handler handler) {
    return Row{header, network::FindCommandInfo(static_cast<int>(header)), accepted, handler};
  };
  using S = SessionState;
  using H = CommandHeader;
  static const Row rows[] = {
      row(H::ConnectionClosed, kAnyState, &CommandHandler::OnConnectionClosed),
      row(H::CommonKeyAck, static_cast<unsigned>(S::AwaitKeyAck), &CommandHandler::OnCommonKeyAck),
      row(H::ClientPublicKey, static_cast<unsigned>(S::AwaitPublicKey),
          &CommandHandler::OnClientPublicKey),
      row(H::UpdatePosition, kLoggedIn, &CommandHandler::OnUpdatePosition),
      row(H::ClientFingerprint, static_cast<unsigned>(S::AwaitFingerprint),
          &CommandHandler::OnClientFingerprint),
      row(H::PlayerUpdateRequest, kLoggedIn, &CommandHandler::OnPlayerUpdateRequest),
      row(H::AccountData, kProving, &CommandHandler::OnAccountData),
      row(H::AccountPropertyChange, kLoggedIn, &CommandHandler::OnAccountPropertyChange),
      row(H::SendJSON, kLoggedIn, &CommandHandler::OnSendJSON),
      row(H::ServerInfoRequest, 0, &CommandHandler::OnServerInfoRequest),
      row(H::MalformedPiece, kAnyState, &CommandHandler::OnMalformedPiece),
  };
  return rows;
}

network::CommandCallbackPtr CommandHandler::AsCallback() {
  return std::make_shared<network::CommandCallback>(
      [this](Command command) { (*this)(std::move(command)); });
}

void CommandHandler::operator()(Command command) {
  const auto table = DispatchTable();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Row& r) { return r.header == command.GetHeader(); });
  const Row* row = found == table.end() ? nullptr : &*found;
  const std::shared_ptr<network::Session> base = command.GetSession().lock();

  auto* session = dynamic_cast<Session*>(base.get());
  if (row != nullptr && row->info->direction == network::CommandDirection::Datagram) {
    // A TCP frame with the datagram's header is not a request; as a session's first encrypted
    // command it fails the login like any command other than AccountData.
    if (base) {
      if (session != nullptr && session->GetState() == SessionState::AwaitAccountData) {
        FailProof(*session, "its first encrypted command was " + network::CommandName(command.GetHeader()) +
                                ", not AccountData");
      }
      return;
    }
    try {
      (this->*row->handler)(command, nullptr);
    } catch (const std::exception& error) {
      // Datagrams have no connection of their own: their lines take the shared bound alone.
      if (LogRateBucket::Process().Take()) {
        Logger::Error("%s from %s failed: %s", row->info->name,
                      command.GetEndpoint().address().to_string(), EscapeLogText(error.what()));
      }
    }
    return;
  }
  if (session == nullptr) return;  // the session is gone
  // Every command costs its reading, decoding and dispatch, whatever becomes of it.
  if (command.GetHeader() != CommandHeader::ConnectionClosed) {
    session->ChargeRelay(static_cast<double>(command.GetBody().size() + Session::kRelayCommandCost));
  }

  // Before its login a connection may send what a login needs and a little more.
  if (!session->InState(SessionState::LoggedIn | SessionState::Closed) &&
      command.GetHeader() != CommandHeader::ConnectionClosed && !session->CountCommandBeforeLogin()) {
    CloseSession(*session, "it sent more than " + std::to_string(Session::kMaxCommandsBeforeLogin) +
                               " commands before its login");
    return;
  }

  if (row == nullptr || !session->InState(row->accepted)) {
    const SessionState state = session->GetState();
    if (state == SessionState::AwaitAccountData) {
      FailProof(*session, "its first encrypted command was " + network::CommandName(command.GetHeader()) +
                              ", not AccountData");
    } else if (row != nullptr && state != SessionState::Closed) {
      session->GetLogLimit().Error("Dropped %s from %s: not accepted %s", row->info->name,
                                   session->GetAddress(), StateText(state));
    }
    // Commands of other headers (the server's own, numbers without a meaning) are ignored, and so
    // is the rest of a read after the server closed the session.
    return;
  }
  Dispatch(*row, command, *session);
}

void CommandHandler::Dispatch(const Row& row, const Command& command, Session& session) {
  try {
    (this->*row.handler)(command, &session);
  } catch (const network::MalformedCommand& error) {
    session.GetLogLimit().Error("Dropped %s from %s: %s", row.info->name, session.GetAddress(),
                                EscapeLogText(error.what()));
  } catch (const std::exception& error) {
    CloseSession(session, std::string(row.info->name) + " failed: " + error.what());
  }
}

void CommandHandler::LogReceive(const Command& command, Session* session) const {
  session->GetLogLimit().Info("Receive: 0x%08x %dbyte from %s", static_cast<int>(command.GetHeader()),
                              command.GetBody().size(), session->GetAddress());
}

void CommandHandler::ForgetUnprovedAccount(Session& session) {
  const std::uint32_t id = session.GetPendingUserId();
  if (id == 0 || accounts_.IsProved(id)) return;
  // A session with this pending id is proving the key, or waits for its CommonKey.
  constexpr unsigned kProvingKey = SessionState::AwaitFingerprint | SessionState::AwaitPublicKey |
                                   SessionState::AwaitKeyAck | SessionState::AwaitAccountData;
  for (const auto& other : server_.GetSessions()) {
    if (other.get() != &session && other->IsConnected() && other->InState(kProvingKey) &&
        other->GetPendingUserId() == id) {
      return;
    }
  }
  accounts_.DropUnproved(id);
}

void CommandHandler::LoginStep(std::uint32_t id, Session& session) {
  session.SetPendingUserId(id);
  // Before any RSA work: a key whose proof failed from this address waits its turn there.
  const auto wait = proof_failures_.WaitLeft(id, session.GetAddress());
  if (wait > ProofFailures::Clock::duration::zero()) {
    CloseSession(session, "the key of user " + std::to_string(id) + " failed its proof from this address; its next attempt may come in " +
                              std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) + " s");
    return;
  }
  const SessionState state = session.GetState();
  // The job holds the session (whose reading, paused, holds it no more) and hands it back to the
  // network thread with the result, so that it is released there.
  std::shared_ptr<network::Session> self = session.shared_from_this();
  boost::asio::io_context& io = session.GetIoService();
  const bool queued = workers_.Submit([this, self, &io, id, state, public_key = accounts_.GetPublicKey(id),
                                       common_key = session.GetEncrypter().GetCommonKey()]() mutable {
    std::string encrypted_key, signature;
    try {
      network::Encrypter encrypter;
      encrypter.SetPublicKey(public_key);
      encrypted_key = encrypter.PublicEncrypt(common_key);
      signature = key_pair_.Sign(encrypted_key);
    } catch (...) {
      // The session gets no CommonKey: it is closed, on its own thread.
      boost::asio::post(io, [self = std::move(self)] { static_cast<Session&>(*self).CloseNow(); });
      throw;
    }
    boost::asio::post(io, [self = std::move(self), id, state, encrypted_key = std::move(encrypted_key),
                           signature = std::move(signature)] {
      auto& waiting = static_cast<Session&>(*self);
      waiting.ReleaseReading();
      // Closed meanwhile (its time ran out, or it was lost): nothing is sent.
      if (waiting.GetState() != state || !waiting.IsConnected()) return;
      waiting.Send(network::MakeCommonKey(encrypted_key, signature, id));
      waiting.SetState(SessionState::AwaitKeyAck);
    });
  });
  if (!queued) {
    session.SendSync(network::MakeServerCrowded());
    CloseSession(session, "the login's key work waits for " + std::to_string(LoginWorkers::kMaxQueued) +
                              " logins already");
    return;
  }
  session.HoldReading();
}

void CommandHandler::CompleteLogin(Session& session) {
  const std::uint32_t id = session.GetPendingUserId();
  session.SetUserId(static_cast<int>(id));
  session.SetState(SessionState::LoggedIn);
  accounts_.MarkProved(id);
  accounts_.SetLogin(id, true);
  accounts_.SetIpAddress(id, session.GetAddress());
  accounts_.SetUdpPort(id, session.GetUdpPort());
}

void CommandHandler::FailProof(Session& session, const std::string& why) {
  const auto wait = proof_failures_.Failed(session.GetPendingUserId(), session.GetAddress());
  CloseSession(session, why + "; the key's next attempt from this address waits " +
                            std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) + " s");
}

void CommandHandler::CloseSession(Session& session, const std::string& reason) {
  // Within the connection's bound and the process's: the peer decides how often this happens.
  session.GetLogLimit().Error("Closing the session of %s: %s", session.GetAddress(), EscapeLogText(reason));
  EndSession(session);
}

void CommandHandler::EndSession(Session& session) {
  if (session.GetState() == SessionState::Closed) return;
  const bool logged_in = session.GetState() == SessionState::LoggedIn;
  session.CloseNow();
  if (logged_in) LogoutIfLast(session);
}

void CommandHandler::LogoutIfLast(Session& session) {
  const int id = session.GetUserId();
  for (const auto& other : server_.GetSessions()) {
    if (other.get() != &session && other->GetState() == SessionState::LoggedIn &&
        other->GetUserId() == id && other->IsConnected()) {
      return;  // the account is still logged in through another session
    }
  }
  const auto user = static_cast<std::uint32_t>(id);
  accounts_.SetLogin(user, false);
  server_.SendAll(network::MakePlayerUpdateNotify(user, accounts_.GetRevision(user)));
  // One a login at most, and logins are bounded by address.
  Logger::Info("Logout User: %d", id);
}

void CommandHandler::OnConnectionClosed(const Command& command, Session* session) {
  if (session->IsConnected()) return;  // only the session's own report of its lost connection
  EndSession(*session);
  ForgetUnprovedAccount(*session);
  LogReceive(command, session);
}

void CommandHandler::OnCommonKeyAck(const Command& command, Session* session) {
  session->Send(network::MakeStageInfo(config_.stage));
  session->Send(network::MakeStartEncryptedSession());
  session->EnableEncryption();
  session->SetState(SessionState::AwaitAccountData);
  LogReceive(command, session);
}

void CommandHandler::OnClientPublicKey(const Command& command, Session* session) {
  const std::string why = CheckClientPublicKey(command.GetBody());
  if (!why.empty()) {
    CloseSession(*session, "refused its public key: " + why);
    return;
  }
  LoginStep(accounts_.FindOrCreate(command.GetBody()), *session);
  LogReceive(command, session);
}

void CommandHandler::OnUpdatePosition(const Command& command, Session* session) {
  const PlayerPosition update = network::ReadUpdatePosition(command.GetBody());
  const Command position = network::MakePlayerPosition(static_cast<std::uint32_t>(session->GetUserId()), update.x,
                                                       update.y, update.z, update.angle, update.speed);
  session->ChargeRelay(SendCost(position, server_.SendOthers(position, *session)));
}

void CommandHandler::OnClientFingerprint(const Command& command, Session* session) {
  const network::ClientFingerprint fingerprint = network::ReadClientFingerprint(command.GetBody());
  if (fingerprint.version != network::kClientVersion) {
    session->GetLogLimit().Info("Unsupported Client Version : v%d", fingerprint.version);
    session->Send(network::MakeClientVersionError(1));
    return;
  }
  session->SetUdpPort(fingerprint.udp_port);
  const std::string address = session->GetAddress();
  session->GetLogLimit().Info("UDP destination is %s:%d", address, fingerprint.udp_port);
  server_.SendUdpTestPacket(boost::asio::ip::make_address(address), fingerprint.udp_port);
  if (const std::uint32_t id = accounts_.Find(fingerprint.digest); id != 0) {
    LoginStep(id, *session);
  } else {
    session->Send(network::MakePublicKeyRequest());
    session->SetState(SessionState::AwaitPublicKey);
  }
  LogReceive(command, session);
}

void CommandHandler::OnPlayerUpdateRequest(const Command& command, Session* session) {
  const network::PlayerUpdateRequest request = network::ReadPlayerUpdateRequest(command.GetBody());
  const std::uint32_t id = request.user_id;
  const std::uint32_t known = request.known_revision;
  // An account whose key was never proved is known to nobody.
  if (accounts_.IsProved(id) && known < accounts_.GetRevision(id)) {
    const Command update = network::MakePlayerUpdateData(accounts_.GetUpdate(id, known));
    session->Send(update);
    session->ChargeRelay(SendCost(update, 1));
  }
  LogReceive(command, session);
}

void CommandHandler::OnAccountData(const Command& command, Session* session) {
  // Only the holder of the private key could decrypt the session key and so produce this.
  const std::optional<AccountData> data = DecodeAccountData(command.GetBody());
  if (!data) {
    FailProof(*session, "its first encrypted command did not decode as AccountData");
    return;
  }
  proof_failures_.Proved(session->GetPendingUserId(), session->GetAddress());
  if (accounts_.GetRevision(session->GetPendingUserId()) == 0) {
    // Forgotten meanwhile, as the account offline longest while this login went on.
    CloseSession(*session, "its account was forgotten during its login");
    return;
  }
  CompleteLogin(*session);
  const auto id = static_cast<std::uint32_t>(session->GetUserId());
  accounts_.ApplyUpdate(id, *data);
  // Every account the store keeps, at most its bound: one run of small frames, handed over at once.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> users = accounts_.GetProvedRevisions();
  std::vector<Command> told;
  told.reserve(users.size());
  for (const auto& [user, revision] : users) told.push_back(network::MakePlayerUpdateNotify(user, revision));
  session->SendBatch(told);
  const Command notify = network::MakePlayerUpdateNotify(id, accounts_.GetRevision(id));
  session->ChargeRelay(SendCost(notify, static_cast<int>(users.size()) + server_.SendOthers(notify, *session)));
  LogReceive(command, session);
}

void CommandHandler::OnAccountPropertyChange(const Command& command, Session* session) {
  const network::AccountPropertyChange change = network::ReadAccountPropertyChange(command.GetBody());
  const std::string& value = change.value;
  const auto id = static_cast<std::uint32_t>(session->GetUserId());
  const std::uint32_t before = accounts_.GetRevision(id);
  switch (static_cast<PlayerField>(change.field)) {
    case PlayerField::Name:
      accounts_.SetName(id, value);
      break;
    case PlayerField::Trip:
      accounts_.SetTrip(id, value);
      break;
    case PlayerField::ModelName:
      accounts_.SetModelName(id, value);
      break;
    default:
      break;
  }
  if (const std::uint32_t after = accounts_.GetRevision(id); after > before) {
    const Command notify = network::MakePlayerUpdateNotify(id, after);
    session->ChargeRelay(SendCost(notify, server_.SendAll(notify)));
  }
  LogReceive(command, session);
}

void CommandHandler::OnSendJSON(const Command& command, Session* session) {
  const std::string& text = command.GetBody();
  if (text.size() > network::kMaxJsonTextBytes) {
    // Relayed, it would be a frame that its receivers cannot read.
    session->GetLogLimit().Error("Refused SendJSON of %d bytes from user %d (%s): a relayed text has at most %d bytes",
                                 text.size(), session->GetUserId(), session->GetAddress(),
                                 network::kMaxJsonTextBytes);
    // Its reading and decryption are charged as for every command.
    return;
  }
  // The id has at most 10 digits and the time 19 characters: the object stays within
  // network::kMaxRelayInfoBytes.
  const std::string info = "{\"id\":" + JsonQuote(std::to_string(session->GetUserId())) +
                           ",\"time\":" + JsonQuote(UtcTimeText()) + "}";
  const Command relayed = network::MakeReceiveJSON(info, text);
  session->ChargeRelay(SendCost(relayed, server_.SendAll(relayed)));
  session->GetLogLimit().Info("Receive JSON: %s", EscapeLogText(text));
  LogReceive(command, session);
}

void CommandHandler::OnMalformedPiece(const Command& command, Session* session) {
  const bool encrypted = command.GetBody() == std::string_view("\1", 1);
  if (encrypted && session->GetState() == SessionState::AwaitAccountData) {
    FailProof(*session, "its first encrypted command did not decode");
  } else if (!session->CountMalformedPiece() && session->GetState() != SessionState::Closed) {
    CloseSession(*session, "more than " + std::to_string(Session::kMaxMalformedPieces) + " of its pieces did not decode");
  }
}

void CommandHandler::OnServerInfoRequest(const Command& command, Session*) {
  server_.PostSendTo(server_.GetServerInfo(), command.GetEndpoint());
}
