// The account store's bound, against the real server program: past it the account offline
// longest is forgotten. Accounts are cheap to make (one modulus, many public exponents), so the
// test makes one more than the bound through real logins: the first account is then unknown (its
// id answers nothing, its key is a new key), and a newcomer's login is told exactly the bound's
// number of accounts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "network/client_commands.h"
#include "network/command_header.h"
#include "network/serializer.h"
#include "server/account_database.h"
#include "tests/support/server/key_family.h"
#include "tests/support/server/server_process.h"
#include "tests/support/server/test_client.h"

namespace {

using network::CommandHeader;
using network::serializer::Serialize;

TEST(ServerAccountBound, PastTheBoundTheAccountOfflineLongestIsForgotten) {
  ServerProcess server;
  const KeyFamily family;
  uint32_t first_id = 0;
  {
    TestClient first(server.port(), "127.0.3.1");
    first_id = first.Login(family.At(0));
    ASSERT_NE(first_id, 0u);
  }
  ASSERT_TRUE(server.WaitForLog("Logout User: " + std::to_string(first_id) + "\n"));

  // The bound's number of accounts more, each logged in and gone, from four addresses at once.
  constexpr size_t kMore = AccountDatabase::kMaxAccounts;
  constexpr size_t kThreads = 4;
  std::atomic<size_t> next{1}, failed{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string address = "127.0.3." + std::to_string(2 + t);
      for (size_t i = next++; i <= kMore; i = next++) {
        TestClient client(server.port(), address.c_str());
        if (client.Login(family.At(i)) == 0) ++failed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(failed.load(), 0u);
  ASSERT_TRUE(server.WaitForLog("Logout User: ", kGenerousWait, kMore + 1));

  // The newcomer is told the bound's number of accounts, its own among them, the first not.
  TestClient newcomer(server.port(), "127.0.3.9");
  const uint32_t newcomer_id = newcomer.Login(family.At(kMore + 1));
  ASSERT_NE(newcomer_id, 0u);
  newcomer.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(first_id, uint32_t{0}));
  newcomer.Send(CommandHeader::PlayerUpdateRequest, network::PlayerUpdateRequestBody(newcomer_id, uint32_t{0}));
  size_t told = 0;
  bool first_told = false;
  for (;;) {
    const std::optional<Received> received = newcomer.Next();
    ASSERT_TRUE(received);
    if (received->header == static_cast<int>(CommandHeader::PlayerUpdateNotify)) {
      ++told;
      if (NotifyOf(*received).first == first_id) first_told = true;
      continue;
    }
    // The first request answers nothing: the update that comes is the newcomer's own.
    ASSERT_EQ(received->header, static_cast<int>(CommandHeader::PlayerUpdateData));
    EXPECT_EQ(NotifyOf(*received).first, newcomer_id);
    break;
  }
  EXPECT_EQ(told, AccountDatabase::kMaxAccounts);
  EXPECT_FALSE(first_told);

  // The first key is a new key again, with a new id.
  TestClient back(server.port(), "127.0.3.1");
  EXPECT_GT(back.Login(family.At(0)), newcomer_id);
  EXPECT_TRUE(back.asked_for_key());
}

}  // namespace
