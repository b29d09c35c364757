#pragma once
// What the client tests share: the managers of one connection wired through an accessor as the
// screens wire them, waits that pump the command manager, a login through a fake server, the
// text of this process's log, and a working folder (set up once per test program) whose model
// database holds kKnownStage, kModelA and kModelB.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/manager_accessor.h"
#include "client/net/command_manager.h"
#include "client/net/network_client.h"
#include "client/settings/account_manager.h"
#include "client/world/player_manager.h"
#include "tests/client/net/fake_server.h"
#include "tests/support/server/client_keys.h"

inline constexpr char kKnownStage[] = "stage:Test";
inline constexpr char kMissingStage[] = "stage:Nowhere";
// Two character models of the working folder.
inline constexpr char kModelA[] = "char:a";
inline constexpr char kModelB[] = "char:b";

struct ClientManagers {
  ClientManagers();
  ~ClientManagers();

  // Makes a client and hands it to the command manager; `client` keeps a plain pointer to it.
  void Connect(const std::string& host, uint16_t port, const ClientKey& key, network::Client::Options options = {},
               uint16_t udp_port = 0);
  void Connect(uint16_t port, network::Client::Options options = {}) {
    Connect("127.0.0.1", port, ClientKeyAt(0), std::move(options));
  }

  // A pump for the fake server's waits.
  FakeServer::Idle Pump() {
    return [this] { commands->Update(); };
  }
  // Pumps until `done` holds; false when the time ran out.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Pumps until the status is not 0 and returns it (0 when the time ran out).
  int WaitForStatus(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits, without pumping, until the client holds `count` received commands.
  bool WaitQueued(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // This process's log from the making of this object on.
  std::string Log() const;

  std::shared_ptr<ManagerAccessor> accessor;
  std::shared_ptr<AccountManager> account;
  std::shared_ptr<CommandManager> commands;
  std::shared_ptr<PlayerManager> players;
  network::Client* client = nullptr;  // owned by `commands`
  size_t log_start = 0;
};

// The login through the fake server: the client connects with `key`, the server takes the
// connection and runs its half of the key exchange with this user id and kKnownStage, the
// status turns to connected, and the client's AccountData comes under the session's key.
// A step that fails ends the helper; call it inside ASSERT_NO_FATAL_FAILURE to end the test too.
void LogIn(ClientManagers& managers, FakeServer& server, const ClientKey& key, uint32_t user_id);

