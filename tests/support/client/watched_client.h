#pragma once
// A real client on a real server of the test's own, with a card under test beside the watcher
// card, and a logged-in test client that sees what the server relays from it: for the tests of
// cards that ask too much of the client.
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/client/client_process.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

struct WatchedClient : ClientFixture {
  // The card goes to ./cards/<folder>, each of `beside` (folder, script) to its own folder; the
  // client starts at once.
  WatchedClient(const std::string& folder, const char* card,
                const std::vector<std::pair<std::string, std::string>>& beside = {});
  ~WatchedClient();  // the client ends before its server

  // Reads what the server relays to the observer until `positions` positions of the client have
  // come, or the time is up, calling `each` at every one; returns how many came.
  int WatchPositions(int positions, std::chrono::milliseconds timeout,
                     const std::function<void()>& each = {});
  // The watcher card's timer goes on: eight more ticks within the time.
  void ExpectWatcherTicks(std::chrono::milliseconds timeout);

  ServerProcess server;
  TestClient observer{server.port()};
};
