/*
 * A loopback test server that takes one client connection and trades codec frames with it, plus
 * builders for the bodies that fake servers send. The constructor binds a port the system picks on
 * 127.0.0.1. Accept, Next, Expect and WaitClosed each turn their timeout into a deadline and wait
 * in 5 ms slices, so the test's idle callback keeps the client running. Outgoing frames use
 * encrypter_ once encrypted_ is set by Handshake or EncryptFromNowOn, and frames_ reads incoming
 * frames with that same encrypter_. Accept must succeed before any send, because sends go to fd_.
 */
#include "tests/client/net/fake_server.h"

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
#include "network/serializer.h"
#include "network/server_command_bodies.h"
#include "tests/support/deadline.h"

namespace {

using network::CommandHeader;
using network::serializer::Serialize;
using Clock = std::chrono::steady_clock;

// Shorter slices run the idle callback more often, at the cost of more wakeups.
constexpr int kPollSliceMs = 5;

int SliceUntil(Clock::time_point deadline) {
  return Deadline(deadline).PollMs(std::chrono::milliseconds(kPollSliceMs));
}

}  // namespace

FakeServer::FakeServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays 0 from the value-initialization, so bind takes a free port; getsockname then
  // writes the chosen port back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The listener is closed before throwing, since the destructor does not run for a constructor
  // that throws.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("the fake server cannot listen");
  }
  port_ = ntohs(address.sin_port);
}

FakeServer::~FakeServer() {
  if (fd_ >= 0) ::close(fd_);
  if (listener_ >= 0) ::close(listener_);
}

bool FakeServer::Accept(const Idle& idle, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd wait{listener_, POLLIN, 0};
    if (::poll(&wait, 1, SliceUntil(deadline)) == 1) {
      fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd_ < 0) return false;
      const int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return true;
    }
    // Idle runs only after a slice in which no connection arrived.
    if (idle) idle();
  }
  return false;
}

void FakeServer::SendRaw(std::string_view bytes) { SendAllBytes(fd_, bytes); }

void FakeServer::Send(CommandHeader header, std::string_view body) {
  // Until encrypted_ is set, no encrypter is passed, so the frame goes out in plain form.
  SendRaw(network::Codec::Encode(header, body, encrypted_ ? &encrypter_ : nullptr));
}

std::optional<Received> FakeServer::Next(const Idle& idle, std::chrono::milliseconds timeout) {
  return frames_.Next(fd_, encrypter_, Clock::now() + timeout, idle);
}

Received FakeServer::Expect(CommandHeader header, const Idle& idle, std::chrono::milliseconds timeout) {
  std::optional<Received> received = Next(idle, timeout);
  if (!received) {
    ADD_FAILURE() << "expected " << network::CommandName(header) << " from the client, got nothing";
    // ADD_FAILURE does not stop the test, so an empty Received is returned and the test runs on.
    return {};
  }
  // Comparing by name makes a mismatch print both command names.
  EXPECT_EQ(network::CommandName(received->header), network::CommandName(header));
  return *received;
}

void FakeServer::Handshake(const ClientKey& key, uint32_t user_id, const std::string& stage, const Idle& idle) {
  Send(CommandHeader::FingerprintRequest);
  const Received fingerprint = Expect(CommandHeader::ClientFingerprint, idle);
  const network::ClientFingerprint announced = network::ReadClientFingerprint(fingerprint.body);
  EXPECT_EQ(announced.digest, network::Encrypter::GetHash(key.public_der));
  EXPECT_EQ(announced.version, 2);
  EXPECT_FALSE(fingerprint.encrypted);

  Send(CommandHeader::CommonKey, CommonKeyBody(key, user_id));
  const Received ack = Expect(CommandHeader::CommonKeyAck, idle);
  EXPECT_EQ(ack.body, "");
  EXPECT_FALSE(ack.encrypted);
  Send(CommandHeader::StageInfo, network::StageInfoBody(stage));
  Send(CommandHeader::StartEncryptedSession);
  // This is set only after StartEncryptedSession, so that command still goes out plain and every
  // later Send is encrypted.
  encrypted_ = true;
}

std::string FakeServer::CommonKeyBody(const ClientKey& key, uint32_t user_id) {
  // The public key must be set first, because the common key is encrypted for it.
  encrypter_.SetPublicKey(key.public_der);
  return network::CommonKeyBody(encrypter_.GetEncryptedCommonKey(), "signature", user_id);
}

void FakeServer::Reset() {
  // Linger on with a zero timeout makes close send a TCP reset and drop any unsent data.
  const linger abort_on_close{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  ::close(fd_);
  fd_ = -1;
  // fd_ is now -1, so frames_ is marked closed for later Next and WaitClosed calls.
  frames_.SetClosed();
}

bool FakeServer::WaitClosed(const Idle& idle, std::chrono::milliseconds timeout) {
  return frames_.WaitClosed(fd_, Clock::now() + timeout, idle);
}

// The body starts with the id and revision, and each builder call adds one code and its value in
// call order.
UpdateBody::UpdateBody(uint32_t id, uint32_t revision) : body_(Serialize(id, revision)) {}

UpdateBody& UpdateBody::Login(bool login) {
  // Code 2 is followed by one byte, 1 for login and 0 for logout.
  body_ += Serialize(uint16_t{2}, static_cast<uint8_t>(login ? 1 : 0));
  return *this;
}

UpdateBody& UpdateBody::Text(uint16_t code, const std::string& value) {
  body_ += Serialize(code, value);
  return *this;
}

UpdateBody& UpdateBody::UdpPort(uint16_t port) {
  // Code 241 is followed by the port as a 16-bit value.
  body_ += Serialize(uint16_t{241}, port);
  return *this;
}

UpdateBody& UpdateBody::Code(uint16_t code) {
  body_ += Serialize(code);
  return *this;
}

std::string PositionBody(uint32_t id, int16_t x, int16_t y, int16_t z, uint8_t angle, int8_t speed) {
  return network::PlayerPositionBody(id, {x, y, z, angle, speed});
}
