#pragma once
// A server written for one test: it listens on a loopback port, takes one client, and speaks
// the frame codec over blocking sockets, with the encryption layer once a key exchange of its
// own (Handshake) has run. Every wait has a time limit and calls `idle` between its polls, so a
// test pumps its command manager while it waits for what the client sends.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "network/command_header.h"
#include "network/encrypter.h"
#include "tests/support/server/client_keys.h"
#include "tests/support/server/test_client.h"

class FakeServer {
 public:
  using Idle = std::function<void()>;
  static constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  uint16_t port() const { return port_; }

  // Takes the client's connection; false when none came in time.
  bool Accept(const Idle& idle, std::chrono::milliseconds timeout = kPatience);

  void SendRaw(std::string_view bytes);
  // One frame, with the encryption layer once encryption is on.
  void Send(network::CommandHeader header, std::string_view body = {});
  // The next command from the client; nothing when none came in time or the connection closed.
  std::optional<Received> Next(const Idle& idle, std::chrono::milliseconds timeout = kPatience);
  // The next command, which must have this header (the test fails otherwise).
  Received Expect(network::CommandHeader header, const Idle& idle, std::chrono::milliseconds timeout = kPatience);

  // The server's half of the login: 10, then the client's 8 (checked), 5 with the common key
  // for this key and user id, the client's 2, then 18 with the stage and 3; every later frame
  // to the client is encrypted. The client's 17 is left to the caller.
  void Handshake(const ClientKey& key, uint32_t user_id, const std::string& stage, const Idle& idle);
  // The body of CommonKey with this server's session key for the client's key and this user id.
  std::string CommonKeyBody(const ClientKey& key, uint32_t user_id);
  // Every later frame to the client carries the encryption layer.
  void EncryptFromNowOn() { encrypted_ = true; }

  // Ends the connection with a TCP reset.
  void Reset();
  // True when the client closed the connection in time.
  bool WaitClosed(const Idle& idle, std::chrono::milliseconds timeout = kPatience);

 private:

  int listener_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
  network::Encrypter encrypter_;
  bool encrypted_ = false;
  FrameStream frames_;
};

// Bodies of the commands the fake servers send.
// An account update (command 11) built field by field.
class UpdateBody {
 public:
  UpdateBody(uint32_t id, uint32_t revision);
  UpdateBody& Login(bool login);
  UpdateBody& Text(uint16_t code, const std::string& value);  // 163, 164, 165, 240
  UpdateBody& Name(const std::string& name) { return Text(163, name); }
  UpdateBody& ModelName(const std::string& model_name) { return Text(165, model_name); }
  UpdateBody& UdpPort(uint16_t port);
  UpdateBody& Code(uint16_t code);  // a bare code, as for a field without a meaning
  const std::string& str() const { return body_; }
  operator const std::string&() const { return body_; }

 private:
  std::string body_;
};

std::string PositionBody(uint32_t id, int16_t x, int16_t y, int16_t z, uint8_t angle, int8_t speed);
