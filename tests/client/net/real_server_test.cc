// The client against the real server program: a login that ends in status 2 with the account
// data accepted, the players it then learns, a full server, and a stage the client lacks.
#include <gtest/gtest.h>

#include "tests/client/net/client_test_support.h"
#include "tests/support/server/server_process.h"

namespace {

std::string ServerConfig(const std::string& stage, int capacity = 20) {
  return "{\"port\": @PORT@, \"stage\": \"" + stage + "\", \"capacity\": " + std::to_string(capacity) + "}";
}

ServerProcess::Options WithConfig(const std::string& config) {
  ServerProcess::Options options;
  options.config = config;
  return options;
}

TEST(RealServer, LoginEndsConnectedAndTheAccountDataIsAccepted) {
  ServerProcess server(WithConfig(ServerConfig(kKnownStage)));
  ClientManagers managers;
  ASSERT_TRUE(managers.account->SetName("alice"));
  managers.Connect("127.0.0.1", server.port(), ClientKeyAt(2));

  ASSERT_EQ(managers.WaitForStatus(), CommandManager::kStatusConnected) << server.Log();
  EXPECT_EQ(managers.commands->GetStageName(), kKnownStage);
  const uint32_t me = managers.commands->GetUserId();
  EXPECT_EQ(me, 1u);  // the first account of a fresh server

  // The pump sends the account data; the server answers with every account's revision, the
  // client asks for the update and learns its own player, without a character of its own.
  ASSERT_TRUE(managers.PumpUntil([&] {
    const auto myself = managers.players->GetMyself();
    return myself && myself->GetName() == "alice";
  })) << server.Log();
  const auto myself = managers.players->GetMyself();
  EXPECT_TRUE(myself->IsLoggedIn());
  EXPECT_EQ(myself->GetModelName(), managers.account->GetModelName());
  EXPECT_EQ(myself->GetIpAddress(), "127.0.0.1");
  EXPECT_FALSE(managers.players->GetCharacterData(static_cast<int>(me)));

  ASSERT_TRUE(server.WaitForLog("Receive: 0x00000011"));
  const std::string log = server.Log();
  EXPECT_EQ(log.find("Closing the session"), std::string::npos) << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  const std::string client_log = managers.Log();
  for (const char* line : {"INFO: Starting common key exchange...\n",
                           "INFO: Checking local public key encryption key pair...\n",
                           "INFO: Starting a new session...\n",
                           "INFO: Receive local public key fingerprint request\n",
                           "INFO: Send local public key fingerprint...\n",
                           "INFO: Receive local public key request\n",
                           "INFO: Send local public key...\n",
                           "INFO: Receive common key and server signature\n",
                           "INFO: Start encrypted session\n",
                           "INFO: Connection status: 2\n"}) {
    EXPECT_NE(client_log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(client_log.find("Incorrect local key pair"), std::string::npos);

  // JSON goes through the server and back to its sender.
  managers.commands->SendJSON("{\"hello\":1}");
  ASSERT_TRUE(managers.PumpUntil([&] { return managers.Log().find("{\"hello\":1}") != std::string::npos; }));
  EXPECT_NE(managers.Log().find("INFO: Receive JSON: {\"id\":\"1\",\"time\":\""), std::string::npos);
}

TEST(RealServer, OtherPlayersComeAndGoWithTheirCharacters) {
  ServerProcess server(WithConfig(ServerConfig(kKnownStage)));
  ClientManagers first;
  first.Connect("127.0.0.1", server.port(), ClientKeyAt(3));
  ASSERT_EQ(first.WaitForStatus(), CommandManager::kStatusConnected) << server.Log();
  ASSERT_TRUE(first.PumpUntil([&] { return first.players->GetMyself() != nullptr; })) << server.Log();

  auto second = std::make_unique<ClientManagers>();
  ASSERT_TRUE(second->account->SetName("bob"));
  second->Connect("127.0.0.1", server.port(), ClientKeyAt(4));
  ASSERT_EQ(second->WaitForStatus(), CommandManager::kStatusConnected) << server.Log();
  ASSERT_TRUE(second->PumpUntil([&] { return second->players->GetMyself() != nullptr; })) << server.Log();
  const uint32_t bob = second->commands->GetUserId();

  ASSERT_TRUE(first.PumpUntil([&] {
    const auto player = first.players->GetPlayer(bob);
    return player && player->IsLoggedIn() && player->GetName() == "bob";
  })) << server.Log();
  EXPECT_TRUE(first.players->GetCharacterData(static_cast<int>(bob)));
  EXPECT_EQ(first.players->GetLoginPlayers().size(), 2u);

  // bob leaves: the server announces the logout, the first client asks and applies it.
  second.reset();
  ASSERT_TRUE(first.PumpUntil([&] { return !first.players->GetPlayer(bob)->IsLoggedIn(); })) << server.Log();
  EXPECT_FALSE(first.players->GetCharacterData(static_cast<int>(bob)));
  EXPECT_EQ(first.players->GetLoginPlayers().size(), 1u);
  EXPECT_EQ(first.commands->GetStatus(), CommandManager::kStatusConnected);
}

TEST(RealServer, FullServerGivesStatus4) {
  ServerProcess server(WithConfig(ServerConfig(kKnownStage, 0)));
  ClientManagers managers;
  managers.Connect(server.port());
  EXPECT_EQ(managers.WaitForStatus(), CommandManager::kStatusCrowded) << server.Log();
}

TEST(RealServer, StageTheClientLacksGivesStatus5) {
  ServerProcess server(WithConfig(ServerConfig(kMissingStage)));
  ClientManagers managers;
  managers.Connect(server.port());
  EXPECT_EQ(managers.WaitForStatus(), CommandManager::kStatusStageMissing) << server.Log();
  EXPECT_EQ(managers.commands->GetStageName(), kMissingStage);
}

}  // namespace
