#pragma once
// The server's configuration, read once at start from config.json in the working directory.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

struct ServerConfig {
  // TCP port of the acceptor; the UDP socket uses the same number.
  uint16_t port = 39390;
  // Shown in the UDP information reply.
  std::string server_name = "QQO Server";
  // The stage model name every client receives after its key acknowledgement.
  std::string stage = "stage:\xE3\x83\x8A\xE3\x82\xAE\xE3\x82\xB5\xE7\x94\xBA";  // stage:ナギサ町
  // The most sessions connected at once; 0 or less refuses everybody.
  int32_t capacity = 20;
  // "login_timeout": a connection that has not logged in this many seconds after its accept is
  // closed (1 to 86400). A whole login is four round trips and a few RSA operations, well under
  // a second even on a slow machine; the rest is room for slow links and starved machines.
  std::chrono::seconds login_timeout{30};
  // Login attempts from one address: a burst of `login_burst` at once, then `logins_per_second`.
  // Every connection is an attempt, and each login costs the server its RSA work (the session
  // key encrypted under the client's key and signed); past the bound a connection is refused at
  // its accept, before any of that work. The
  // defaults let a whole server's worth of users behind one address log in at once and a user
  // reconnect as often as anyone does, while one address that repeats logins costs the server's
  // thread a few per cent at most.
  int32_t login_burst = 20;
  double logins_per_second = 2;
  // Places by address, checked at the accept, before any RSA work: the connections of one address
  // that have not logged in hold at most `waiting_per_address` places (a login takes well under a
  // second, so a few people behind one address who log in together still get in), and all its
  // connections at most `sessions_per_address` (a household or a small club behind one address,
  // while with the default capacity three addresses are needed to fill the server). Past either a
  // new connection from that address is refused at once with ServerCrowded; others still get in.
  int32_t waiting_per_address = 4;
  int32_t sessions_per_address = 8;
  // What the sessions of one address, and of one key, may cost the server in relays (bytes sent
  // times receivers, and bytes read): a burst, then bytes a second (the defaults and their
  // reasons: Server::ServerSession).
  double relay_burst_bytes = 16.0 * 1024 * 1024;
  double relay_bytes_per_second = 2.0 * 1024 * 1024;
};

// Reads the keys from the top level of a JSON file. A missing, unreadable or invalid file,
// or one longer than the JSON reader takes (kMaxJsonBytes, never read whole), leaves every
// default (keys that were readable are discarded too); a key whose text does not convert to its
// field's type keeps that field's default. A number written as a JSON string reads like the
// number. Nothing is logged.
ServerConfig ReadServerConfig(const std::filesystem::path& path);
