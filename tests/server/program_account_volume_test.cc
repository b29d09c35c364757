// The account store's bound under a community far larger than it, against the real server
// program: 100,000 accounts made by whole logins with fresh keys (one modulus, many public
// exponents: each key is new to the server, its public key asked for and a new account made). A
// newcomer is then told exactly the bound's number of accounts, its login takes about what it
// took with 20 accounts, and the server's memory stays within what the bound costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "network/command_header.h"
#include "server/account_database.h"
#include "tests/support/server/key_family.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using network::CommandHeader;
using Clock = std::chrono::steady_clock;

constexpr size_t kAccounts = 100000;
// Logins at once while the accounts are made: enough to keep every login worker of the server
// signing, fewer than its queue holds, each from an address of its own.
constexpr size_t kClients = 32;
// A generous factor over a newcomer's login time with 20 accounts: the notifies of the bound's
// accounts cost a few milliseconds more; a login that scanned or told every account ever made
// would take hundreds of times longer.
constexpr double kLoginTimeFactor = 10;
// What the README states an account costs the server, and what the logins in flight may hold
// beyond that (their sessions, their announcements being written, the heap's own slack).
constexpr size_t kAccountKiB = 2;
constexpr size_t kLoginsInFlightKiB = 4 * 1024;
// AddressSanitizer's allocator keeps what is freed for a while and puts red zones around every
// block, so a server built with it takes memory that is none of the figure's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

struct Newcomer {
  double ms = 0;                // from its connect until it was told of its own account
  std::vector<uint32_t> told;  // the ids of the notifies it was told, in order
  uint32_t id = 0;
};

// One whole login of a newcomer: it is told every account the store keeps, its own (the newest)
// last.
Newcomer LogInNewcomer(uint16_t port, const ClientKey& key) {
  Newcomer newcomer;
  const auto start = Clock::now();
  TestClient client(port, "127.0.6.1");
  newcomer.id = client.Login(key);
  if (newcomer.id == 0) return newcomer;
  for (;;) {
    const std::optional<Received> received = client.Next();
    if (!received) {
      ADD_FAILURE() << "the newcomer's announcement ended after " << newcomer.told.size() << " notifies";
      return newcomer;
    }
    if (received->header != static_cast<int>(CommandHeader::PlayerUpdateNotify)) continue;
    newcomer.told.push_back(NotifyOf(*received).first);
    if (newcomer.told.back() == newcomer.id) break;
  }
  newcomer.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return newcomer;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

TEST(ServerAccountVolume, AHundredThousandAccountsCostANewcomerWhatTheBoundCosts) {
  ServerProcess::Options options;
  options.config = "{\"port\": @PORT@, \"capacity\": " + std::to_string(kClients + 8) + "}";
  ServerProcess server(options);  // the loopback bounds by address lifted
  const size_t baseline_kib = server.ResidentKiB();
  ASSERT_GT(baseline_kib, 0u);
  const KeyFamily family;
  size_t next_key = 0;

  // 20 accounts, each logged in and gone.
  for (int i = 0; i < 20; ++i) {
    TestClient client(server.port(), "127.0.6.2");
    ASSERT_NE(client.Login(family.At(next_key++)), 0u);
    ASSERT_TRUE(client.Next());
  }
  // Newcomers with 20 accounts: each is told every proved account, those before it included.
  constexpr size_t kNewcomers = 7;
  std::vector<double> few_ms;
  for (size_t n = 0; n < kNewcomers; ++n) {
    const Newcomer newcomer = LogInNewcomer(server.port(), family.At(next_key++));
    ASSERT_NE(newcomer.id, 0u);
    EXPECT_EQ(newcomer.told.size(), 21 + n);
    few_ms.push_back(newcomer.ms);
  }

  // The many accounts, by whole logins from many addresses at once; each client waits for the
  // start of its announcement, so its account is proved before it leaves.
  std::atomic<size_t> next{next_key}, failed{0};
  const size_t end = next_key + kAccounts;
  const auto made_from = Clock::now();
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      const std::string address = "127.0.7." + std::to_string(1 + t);
      for (size_t i = next++; i < end && failed == 0; i = next++) {
        try {
          TestClient client(server.port(), address.c_str());
          if (client.Login(family.At(i)) == 0 || !client.Next()) ++failed;
        } catch (const std::exception& error) {
          ADD_FAILURE() << error.what();
          ++failed;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double made_s = std::chrono::duration<double>(Clock::now() - made_from).count();
  ASSERT_EQ(failed.load(), 0u);
  next_key = end;
  std::printf("%zu accounts made in %.1f s (%.0f logins a second)\n", kAccounts, made_s,
              static_cast<double>(kAccounts) / made_s);

  // Newcomers now: told exactly the bound's number of accounts, ascending, their own last; their
  // login takes about what it took with 20.
  std::vector<double> many_ms;
  for (size_t n = 0; n < kNewcomers; ++n) {
    const Newcomer newcomer = LogInNewcomer(server.port(), family.At(next_key++));
    ASSERT_NE(newcomer.id, 0u);
    EXPECT_EQ(newcomer.told.size(), AccountDatabase::kMaxAccounts);
    EXPECT_TRUE(std::is_sorted(newcomer.told.begin(), newcomer.told.end()));
    // The accounts kept are the newest: the logins of the many ended in about the order of
    // their ids, no further apart than the logins at once.
    EXPECT_GT(newcomer.told.front() + AccountDatabase::kMaxAccounts + 2 * kClients + kNewcomers, newcomer.id);
    many_ms.push_back(newcomer.ms);
  }
  const double few = Median(few_ms), many = Median(many_ms);
  std::printf("a newcomer's login: %.2f ms with 20 accounts, %.2f ms with %zu (the store keeps %zu)\n", few, many,
              kAccounts + 20 + kNewcomers, AccountDatabase::kMaxAccounts);
  EXPECT_LE(many, few * kLoginTimeFactor);

  // The memory: what the server took at its start, the bound's accounts, the logins in flight.
  const size_t peak_kib = server.PeakResidentKiB();
  const size_t figure_kib = baseline_kib + AccountDatabase::kMaxAccounts * kAccountKiB + kLoginsInFlightKiB;
  std::printf("server resident: %zu KiB at its start, %zu KiB now, %zu KiB at its peak (the figure: %zu KiB%s)\n",
              baseline_kib, server.ResidentKiB(), peak_kib, figure_kib,
              kPlainAllocator ? "" : ", not compared under AddressSanitizer");
  if (kPlainAllocator) {
    EXPECT_LE(peak_kib, figure_kib);
  }
}

}  // namespace
