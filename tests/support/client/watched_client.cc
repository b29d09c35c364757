/*
 * Sets up one real client with a card under test, any cards beside it and the watcher card, all
 * pointed at this struct's own server. It logs the observer in with the first client key and only
 * then starts the client. WatchPositions counts the client's positions as the server relays them
 * to the observer. ExpectWatcherTicks checks the client's standard output for the watcher card's
 * timer.
 */
#include "tests/support/client/watched_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "network/command_header.h"
#include "tests/support/client/bounded_cards.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/deadline.h"
#include "tests/support/server/client_keys.h"

WatchedClient::WatchedClient(const std::string& folder, const char* card,
                             const std::vector<std::pair<std::string, std::string>>& beside) {
  tree.UseServer(server.port());
  tree.AddCard(folder, card);
  for (const auto& [other_folder, script] : beside) tree.AddCard(other_folder, script);
  tree.AddCard("watcher", bounded_cards::kWatcherCard);
  observer.Login(ClientKeyAt(0));
  Start();
}

// `server` and `observer` are members here and are destroyed before the ClientFixture base, so the
// client is ended first by hand.
WatchedClient::~WatchedClient() { client.reset(); }

int WatchedClient::WatchPositions(int positions, std::chrono::milliseconds timeout,
                                  const std::function<void()>& each) {
  const Deadline deadline(timeout);
  int seen = 0;
  // Stops at the count, at the deadline, or when Next returns nothing within what is left.
  while (seen < positions && !deadline.Passed()) {
    const std::optional<Received> next = observer.Next(deadline.Left());
    if (!next) break;
    if (next->header != static_cast<int>(network::CommandHeader::PlayerPosition)) continue;
    ++seen;
    if (each) each();
  }
  return seen;
}

void WatchedClient::ExpectWatcherTicks(std::chrono::milliseconds timeout) {
  const size_t ticks = CountOccurrences(client->Stdout(), "watcher tick");
  // The wait is for the total count: with 5 ticks already printed it waits for 13.
  EXPECT_TRUE(client->WaitForStdout("watcher tick", timeout, ticks + 8)) << client->Stdout();
}
