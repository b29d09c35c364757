/*
 * Implements the test client's socket handling, framing, login sequence and helpers built on them.
 * Outgoing frames pass through Codec::Encode and, once encryption is on, their ciphertext is fed
 * to a StreamShadow so later frames can be chosen byte by byte. Incoming frames come through
 * FrameStream, and Next notes the greeting so a login does not wait for it twice. The login steps
 * must run in the server's order: keys, fingerprint, optional public key, CommonKey,
 * acknowledgement, StageInfo, StartEncryptedSession, and only then encryption.
 */
#include "tests/support/server/test_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "network/client_commands.h"
#include "network/codec.h"
#include "network/framing.h"
#include "network/player_field.h"
#include "network/serializer.h"
#include "network/server_command_bodies.h"
#include "tests/support/deadline.h"

namespace {

using network::CommandHeader;
using network::serializer::Serialize;

}  // namespace

std::string FingerprintBody(const std::string& public_der, uint16_t udp_port) {
  return network::ClientFingerprintBody(network::Encrypter::GetHash(public_der), network::kClientVersion, udp_port);
}

std::pair<uint32_t, uint32_t> NotifyOf(const Received& received) {
  const network::PlayerUpdateNotify notify = network::ReadPlayerUpdateNotify(received.body);
  return {notify.user_id, notify.revision};
}

int LoginFieldOf(TestClient& asking, uint32_t id) {
  asking.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(id, uint32_t{0}));
  const Received update = asking.Expect(CommandHeader::PlayerUpdateData);
  // The login item comes first: its code is the lowest of those ever sent.
  constexpr std::string_view kLoginCode("\x00\x02", 2);
  // The first item's two-byte code sits at offset 8 and its value at offset 10; a shorter body or
  // another first code yields -1.
  if (update.body.size() < 11 || update.body.compare(8, 2, kLoginCode) != 0) return -1;
  return update.body[10];
}

// The TCP socket is bound to the source address before connecting so the server sees that address;
// a bad address, a failed bind or a failed connect throws, closing the socket first.
TestClient::TestClient(uint16_t port, const char* source_address) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::inet_pton(AF_INET, source_address, &local.sin_addr) != 1) {
    throw std::runtime_error(std::string("not an address: ") + source_address);
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    throw std::runtime_error(std::string("cannot bind to ") + source_address);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  // Disables Nagle so each small frame leaves at once instead of waiting to be coalesced.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  // Bound to the same address with port still 0, so the kernel picks a free port, read back
  // through getsockname; this port goes into the fingerprint and account data.
  udp_fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  socklen_t length = sizeof local;
  ::bind(udp_fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  ::getsockname(udp_fd_, reinterpret_cast<sockaddr*>(&local), &length);
  udp_port_ = ntohs(local.sin_port);
}

TestClient::~TestClient() {
  if (fd_ >= 0) ::close(fd_);
  if (udp_fd_ >= 0) ::close(udp_fd_);
}

void TestClient::Disconnect() {
  // Setting fd_ to -1 keeps the destructor from closing the descriptor a second time.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  frames_.SetClosed();
}

void SendAllBytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into a send error rather than SIGPIPE; partial sends are
    // resumed from where they stopped.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void TestClient::SendRaw(std::string_view bytes) { SendAllBytes(fd_, bytes); }

// Builds piece repeated count times into one buffer and sends it through SendRaw, which throws if
// the server closes mid-way.
size_t TestClient::SendRepeated(std::string_view piece, size_t count) {
  std::string bytes;
  bytes.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) bytes += piece;
  SendRaw(bytes);
  return bytes.size();
}

// Unlike SendRepeated, the first failing send ends the loop quietly and the byte count so far is
// returned.
size_t TestClient::SendRepeatedUntilClosed(std::string_view piece, size_t count) {
  std::string bytes;
  bytes.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) bytes += piece;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  return sent;
}

// Sixty-four 'x' stand for a hash the server does not know; other commands arriving first are
// skipped, and a timeout or a close gives false.
bool TestClient::AnswersUnknownFingerprint(std::chrono::milliseconds timeout) {
  Send(CommandHeader::ClientFingerprint,
       network::ClientFingerprintBody(std::string(64, 'x'), network::kClientVersion, udp_port_));
  const Deadline deadline(timeout);
  for (;;) {
    if (deadline.Passed()) return false;
    const std::optional<Received> received = Next(deadline.Left());
    if (!received) return false;
    if (received->header == static_cast<int>(CommandHeader::PublicKeyRequest)) return true;
  }
}

void TestClient::Send(CommandHeader header, std::string_view body) {
  const std::string frame = network::Codec::Encode(header, body, encrypted_ ? &encrypter_ : nullptr);
  // The last byte (terminator) is dropped before unescaping and the first byte after it, so the
  // shadow sees exactly the ciphertext bytes.
  if (encrypted_) {
    // The stream moved on over what follows the encryption marker.
    shadow_.Follow(network::framing::Unescape(std::string_view(frame).substr(0, frame.size() - 1)).substr(1));
  }
  // Includes stuffing and the terminator, as sent on the wire.
  last_frame_size_ = frame.size();
  SendRaw(frame);
}

std::string TestClient::TextWithoutStuffing(CommandHeader header, std::string_view head, size_t size,
                                            std::string_view tail) const {
  EXPECT_TRUE(encrypted_) << "the stream is followed once encryption is on";
  // Bodies this long are never compressed: the header byte and the text are what is encrypted.
  EXPECT_GE(size + 1, network::Codec::kCompressBelow);
  // The header byte is encrypted just before the body, so it leads the fixed head and is removed
  // afterwards. Example: head "ab", size 10, tail "z" asks for 11 bytes and returns "ab", 7
  // letters, "z".
  const std::string head_with_header = static_cast<char>(header) + std::string(head);
  return shadow_.LettersWithoutStuffing(head_with_header, size + 1, tail).substr(1);
}

void TestClient::Send(int header, std::string_view body) {
  Send(static_cast<CommandHeader>(header), body);
}

std::optional<Received> TestClient::Next(std::chrono::milliseconds timeout) {
  std::optional<Received> received =
      frames_.Next(fd_, encrypter_, std::chrono::steady_clock::now() + timeout);
  // Recording the greeting lets LoginUntilEncrypted skip waiting for it when a test already read
  // it.
  if (received && received->header == static_cast<int>(CommandHeader::FingerprintRequest)) {
    greeted_ = true;
  }
  return received;
}

Received TestClient::Expect(CommandHeader header, std::chrono::milliseconds timeout) {
  std::optional<Received> received = Next(timeout);
  if (!received) {
    ADD_FAILURE() << "expected " << network::CommandName(header) << ", got nothing";
    // On timeout the failure is recorded and an empty Received is returned, so the caller carries
    // on.
    return {};
  }
  EXPECT_EQ(network::CommandName(received->header), network::CommandName(header));
  return *received;
}

std::vector<Received> TestClient::Drain(std::chrono::milliseconds quiet) {
  std::vector<Received> all;
  while (std::optional<Received> received = Next(quiet)) all.push_back(std::move(*received));
  return all;
}

bool TestClient::WaitClosed(std::chrono::milliseconds timeout) {
  return frames_.WaitClosed(fd_, std::chrono::steady_clock::now() + timeout);
}

std::vector<std::string> TestClient::ReceiveDatagrams(std::chrono::milliseconds quiet) {
  std::vector<std::string> datagrams;
  for (;;) {
    pollfd wait{udp_fd_, POLLIN, 0};
    // Each datagram gets its own wait of `quiet`; datagrams longer than 4096 bytes are cut to the
    // buffer.
    if (::poll(&wait, 1, static_cast<int>(quiet.count())) != 1) return datagrams;
    char buffer[4096];
    const ssize_t n = ::recv(udp_fd_, buffer, sizeof buffer, 0);
    if (n < 0) return datagrams;
    datagrams.emplace_back(buffer, static_cast<size_t>(n));
  }
}

uint32_t TestClient::LoginUntilEncrypted(const ClientKey& key) {
  // The keys are set first so the encrypter can read the CommonKey reply.
  encrypter_.SetPublicKey(key.public_der);
  encrypter_.SetPrivateKey(key.private_der);
  if (!greeted_) {
    Expect(CommandHeader::FingerprintRequest, login_patience_);
    Expect(CommandHeader::WriteLimit, login_patience_);
  }
  Send(CommandHeader::ClientFingerprint, FingerprintBody(key.public_der, udp_port_));
  std::optional<Received> reply = Next(login_patience_);
  asked_for_key_ = reply && reply->header == static_cast<int>(CommandHeader::PublicKeyRequest);
  if (asked_for_key_) {
    Send(CommandHeader::ClientPublicKey, key.public_der);
    reply = Next(login_patience_);
  }
  if (!reply || reply->header != static_cast<int>(CommandHeader::CommonKey)) {
    ADD_FAILURE() << "no CommonKey in the login";
    return 0;
  }
  const network::CommonKey common_key = network::ReadCommonKey(reply->body);
  encrypter_.SetCommonKey(common_key.encrypted_key);
  // The shadow restarts from the new common key so later TextWithoutStuffing calls follow the
  // session stream.
  shadow_.Restart(encrypter_.GetCommonKey());
  Send(CommandHeader::CommonKeyAck);
  const Received stage = Expect(CommandHeader::StageInfo, login_patience_);
  // Cleared so an empty StageInfo body leaves no name from an earlier login.
  stage_.clear();
  if (!stage.body.empty()) stage_ = network::ReadStageInfo(stage.body);
  Expect(CommandHeader::StartEncryptedSession, login_patience_);
  // Encryption starts only after StartEncryptedSession; CommonKeyAck above was still sent
  // unencrypted.
  EnableEncryption();
  return common_key.user_id;
}

uint32_t TestClient::Login(const ClientKey& key, const std::string& account_body) {
  const uint32_t id = LoginUntilEncrypted(key);
  // Sent encrypted, since LoginUntilEncrypted has turned encryption on.
  Send(CommandHeader::AccountData, account_body);
  return id;
}
