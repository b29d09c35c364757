#pragma once
// A test client over the protocol layer: a blocking loopback connection to the server with the
// frame codec and the session keys, a UDP socket whose port it announces, and the client's half
// of the login. Every wait has a time limit, so a server that stays silent fails the test
// instead of hanging it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/client_commands.h"
#include "network/command_header.h"
#include "network/encrypter.h"
#include "tests/support/server/client_keys.h"
#include "tests/support/server/frame_stream.h"
#include "tests/support/server/stream_shadow.h"

using namespace std::chrono_literals;

// Writes all the bytes to a connected socket; throws std::runtime_error when it fails.
void SendAllBytes(int fd, std::string_view bytes);


// The body of AccountData as a client makes it.
using network::AccountDataBody;

// The body of ClientFingerprint as this client version makes it for the key.
std::string FingerprintBody(const std::string& public_der, uint16_t udp_port);

class TestClient;

// The user id and revision of a PlayerUpdateNotify.
std::pair<uint32_t, uint32_t> NotifyOf(const Received& received);
// The login field of an account as `asking` sees it through a PlayerUpdateRequest from revision
// 0: 1 or 0, or -1 when the update holds no login item.
int LoginFieldOf(TestClient& asking, uint32_t id);

class TestClient {
 public:
  explicit TestClient(uint16_t port) : TestClient(port, "127.0.0.1") {}
  // Connects from this loopback address (127.0.0.2 is another user's address to the server).
  TestClient(uint16_t port, const char* source_address);
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Bytes as they are, no framing.
  void SendRaw(std::string_view bytes);
  // A text for the next frame of this header (sent with Send, with no other frame between): the
  // `head`, then letters up to `size` bytes, then the `tail`, such that no letter is stuffed on
  // the wire. With encryption on only.
  std::string TextWithoutStuffing(network::CommandHeader header, std::string_view head, size_t size,
                                  std::string_view tail) const;
  // The size on the wire of the last frame that Send sent, terminator included.
  size_t last_frame_size() const { return last_frame_size_; }
  // The same bytes `count` times over, as one send; returns how many bytes went out.
  size_t SendRepeated(std::string_view piece, size_t count);
  // The same, for a peer that the server may close meanwhile: the sending ends there, and the
  // bytes that went out are returned.
  size_t SendRepeatedUntilClosed(std::string_view piece, size_t count);
  // One frame, with the encryption layer once encryption is on.
  void Send(network::CommandHeader header, std::string_view body = {});
  void Send(int header, std::string_view body);

  // How long the waits below give the server by default: generous, since a loaded machine (the
  // whole suite runs in parallel, each login costs an RSA signature) can hold a reply up for
  // seconds; a wait that succeeds returns as soon as its command is there.
  static constexpr std::chrono::milliseconds kPatience = 30s;

  // The next command, or nothing when none arrived within the time or the connection closed.
  std::optional<Received> Next(std::chrono::milliseconds timeout = kPatience);
  // The next command, which must have this header (the test fails otherwise).
  Received Expect(network::CommandHeader header, std::chrono::milliseconds timeout = kPatience);
  // Every command that arrives until nothing has come for `quiet`.
  std::vector<Received> Drain(std::chrono::milliseconds quiet = 300ms);
  // True when the server closed the connection within the time (anything received is dropped).
  bool WaitClosed(std::chrono::milliseconds timeout = kPatience);
  bool closed() const { return frames_.closed(); }
  // Closes the connection from this side.
  void Disconnect();
  // Sends the fingerprint of a key the server does not know and waits for its PublicKeyRequest:
  // true once the server has taken everything that this connection sent before.
  bool AnswersUnknownFingerprint(std::chrono::milliseconds timeout = kPatience);

  uint16_t udp_port() const { return udp_port_; }
  // Every datagram that arrives at the UDP port until nothing has come for `quiet`.
  std::vector<std::string> ReceiveDatagrams(std::chrono::milliseconds quiet = 500ms);

  network::Encrypter& encrypter() { return encrypter_; }
  void EnableEncryption() { encrypted_ = true; }

  // The client's half of the login with this key: greeting (unless it came already), fingerprint,
  // public key when asked, common key, acknowledgement, stage and start of encryption, then the
  // encrypted account data. Returns the user id; the announcements that follow are left unread. The
  // test fails when the server answers otherwise.
  uint32_t Login(const ClientKey& key, const std::string& account_body);
  uint32_t Login(const ClientKey& key) {
    return Login(key, AccountDataBody("", "", "", udp_port_));
  }
  // Login up to the point where encryption has started, without the account data.
  uint32_t LoginUntilEncrypted(const ClientKey& key);
  // How long each step of a login waits for the server (kPatience unless set): longer for a
  // connection whose server is still reading a flood that it sent before.
  void SetLoginPatience(std::chrono::milliseconds patience) { login_patience_ = patience; }
  // The stage name of the StageInfo of the last login.
  const std::string& stage() const { return stage_; }
  // Whether the last login was asked for the public key.
  bool asked_for_key() const { return asked_for_key_; }

 private:
  std::chrono::milliseconds login_patience_ = kPatience;

  int fd_ = -1;
  int udp_fd_ = -1;
  uint16_t udp_port_ = 0;
  network::Encrypter encrypter_;
  bool encrypted_ = false;
  FrameStream frames_;
  std::string stage_;
  bool asked_for_key_ = false;
  bool greeted_ = false;  // the FingerprintRequest has arrived
  StreamShadow shadow_;   // the encryption stream, from what Send sent
  size_t last_frame_size_ = 0;
};
