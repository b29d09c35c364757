// Account updates as the player manager applies them: which card events fire and what the
// player and its character look like while they run, fields without a meaning, id 0, bodies
// that do not fit, model changes, and the bounds on players and characters.
#include <gtest/gtest.h>

#include "client/manager_accessor.h"
#include "client/world/player_manager.h"
#include "network/malformed_command.h"
#include "network/serializer.h"
#include "tests/client/net/client_test_support.h"
#include "tests/client/net/fake_server.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/logs.h"
#include "tests/support/wait_until.h"

namespace {

using network::serializer::Serialize;

// What a card saw when its login or logout handler ran.
struct CardEvent {
  bool login_event = false;  // onLogin, else onLogout
  uint32_t id = 0;
  std::string name;
  bool logged_in = false;  // Player.login() during the handler
  bool has_character = false;

  bool operator==(const CardEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CardEvent& e) {
  return out << (e.login_event ? "onLogin(" : "onLogout(") << e.id << ", \"" << e.name << "\", login "
             << e.logged_in << ", character " << e.has_character << ")";
}

// The player manager with its card calls recorded instead of passed on.
class RecordingPlayerManager : public PlayerManager {
 public:
  using PlayerManager::PlayerManager;
  std::vector<CardEvent> events;

 private:
  void TellCardsLogin(const std::shared_ptr<Player>& player) override { Record(true, player); }
  void TellCardsLogout(const std::shared_ptr<Player>& player) override { Record(false, player); }
  void Record(bool login, const std::shared_ptr<Player>& player) {
    // A card's handler reads the manager: no lock of it may be held here (or this hangs).
    GetLoginPlayers();
    events.push_back({login, player->GetId(), player->GetName(), player->IsLoggedIn(),
                      GetCharacterData(static_cast<int>(player->GetId())).has_value()});
  }
};

CardEvent Login(uint32_t id, const std::string& name, bool logged_in, bool has_character) {
  return {true, id, name, logged_in, has_character};
}
CardEvent Logout(uint32_t id, const std::string& name) { return {false, id, name, true, true}; }

struct Step {
  std::string body;
  std::vector<CardEvent> events;  // fired by this update
};

struct UpdateCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const UpdateCase& c, std::ostream* out) { *out << c.name; }

class ApplyUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(ApplyUpdate, FiresTheCardEventsInOrder) {
  auto accessor = std::make_shared<ManagerAccessor>();
  auto players = std::make_shared<RecordingPlayerManager>(accessor);
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    players->events.clear();
    players->ApplyUpdate(step.body);
    EXPECT_EQ(players->events, step.events) << "step " << i;
  }
}

const UpdateCase kUpdates[] = {
    {"NamedLoginFiresAtOnceBeforeLoginIsSet",
     {{UpdateBody(3, 1).Name("ann"), {}},
      {UpdateBody(3, 2).Login(true).ModelName("char:a"), {Login(3, "ann", false, false)}}}},
    {"LoginWithoutNameWaitsForTheNameThenFiresOnce",
     {{UpdateBody(3, 1).Login(true), {}},
      {UpdateBody(3, 2).Name("ann"), {Login(3, "ann", true, false)}},
      {UpdateBody(3, 3).Name("anne"), {}},
      {UpdateBody(3, 4).Login(true), {}}}},
    {"LoginAndNameInOneUpdate",  // ascending codes: login (2) comes before the name (163)
     {{UpdateBody(3, 1).Login(true).Name("ann"), {Login(3, "ann", true, false)}}}},
    {"AnEmptyNameDoesNotCountAsTheName",
     {{UpdateBody(3, 1).Login(true).Name(""), {}},
      {UpdateBody(3, 2).Name("ann"), {Login(3, "ann", true, false)}}}},
    {"LogoutFiresWhileLoginAndCharacterStand",
     {{UpdateBody(3, 1).Login(true).Name("ann").ModelName("char:a"), {Login(3, "ann", true, false)}},
      {UpdateBody(3, 2).Login(false), {Logout(3, "ann")}},
      {UpdateBody(3, 3).Login(false), {}}}},
    {"LogoutOfANeverNamedPlayer",
     {{UpdateBody(3, 1).Login(true).ModelName("char:a"), {}},
      {UpdateBody(3, 2).Login(false), {{false, 3, "", true, true}}}}},
    {"IdZeroIsIgnored",
     {{UpdateBody(0, 1).Login(true).Name("nobody"), {}}}},
};

INSTANTIATE_TEST_SUITE_P(PlayerManager, ApplyUpdate, ::testing::ValuesIn(kUpdates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerManagerFields, EveryFieldAndTheRevisionAreStored) {
  PlayerManager players(nullptr);
  players.ApplyUpdate(UpdateBody(12, 40).Login(true).Name("dan").Text(164, "trip").ModelName("char:d")
                          .Text(240, "10.0.0.5").UdpPort(39391));
  const auto player = players.GetPlayer(12);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->GetId(), 12u);
  EXPECT_EQ(player->GetRevision(), 40u);
  EXPECT_EQ(players.GetRevision(12), 40u);
  EXPECT_EQ(players.GetRevision(13), 0u);
  EXPECT_TRUE(player->IsLoggedIn());
  EXPECT_EQ(player->GetName(), "dan");
  EXPECT_EQ(player->GetTrip(), "trip");
  EXPECT_EQ(player->GetModelName(), "char:d");
  EXPECT_EQ(player->GetIpAddress(), "10.0.0.5");
  EXPECT_EQ(player->GetUdpPort(), 39391);
  // A revision alone still counts.
  players.ApplyUpdate(UpdateBody(12, 41));
  EXPECT_EQ(player->GetRevision(), 41u);
  EXPECT_EQ(player->GetName(), "dan");
  // Without a connection the own id is 0, so nobody is "myself".
  EXPECT_FALSE(players.GetMyself());
}

TEST(PlayerManagerFields, AFieldWithoutAMeaningTakesOnlyItsTwoBytes) {
  PlayerManager players(nullptr);
  // Code 99 and code 0 are followed at once by the next code: read as anything longer, the
  // name below would be lost or the body would not fit.
  players.ApplyUpdate(UpdateBody(6, 1).Code(99).Code(0).Name("eve").Code(1).UdpPort(7));
  const auto player = players.GetPlayer(6);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->GetName(), "eve");
  EXPECT_EQ(player->GetUdpPort(), 7);
}

TEST(PlayerManagerFields, ABodyThatDoesNotFitChangesNothing) {
  PlayerManager players(nullptr);
  players.ApplyUpdate(UpdateBody(6, 1).Name("eve"));
  const std::string bodies[] = {
      Serialize(uint32_t{6}),                                                   // no revision
      UpdateBody(6, 2).Name("mallory").str() + Serialize(uint16_t{2}),          // login without its byte
      UpdateBody(6, 2).Name("mallory").str() + Serialize(uint16_t{163}, uint32_t{50}) + "short",
      UpdateBody(6, 2).Name("mallory").str() + Serialize(uint16_t{241}) + "x",  // half a port
      UpdateBody(6, 2).str() + "\x01",                                          // half a code
  };
  for (const std::string& body : bodies) {
    EXPECT_THROW(players.ApplyUpdate(body), network::MalformedCommand);
    EXPECT_EQ(players.GetPlayer(6)->GetName(), "eve");
    EXPECT_EQ(players.GetRevision(6), 1u);
  }
  EXPECT_THROW(players.ApplyUpdate(UpdateBody(7, 1).Name("x").str() + "\x01"), network::MalformedCommand);
  EXPECT_FALSE(players.GetPlayer(7));
}

TEST(PlayerManagerCharacters, LoggedInPlayersWithAModelHaveACharacter) {
  PlayerManager players(nullptr);
  players.ApplyUpdate(UpdateBody(3, 1).Name("ann").ModelName(kModelA));
  EXPECT_FALSE(players.GetCharacterData(3));  // not logged in
  players.ApplyUpdate(UpdateBody(4, 1).Login(true).Name("bob"));
  EXPECT_FALSE(players.GetCharacterData(4));  // no model
  players.ApplyUpdate(UpdateBody(3, 2).Login(true));
  ASSERT_TRUE(players.GetCharacterData(3));
  EXPECT_EQ(players.GetCharacterData(3)->id, 3);
  EXPECT_EQ(players.GetCharacterData(3)->model.GetName(), kModelA);
  const int first_model = players.GetCharacterData(3)->model.GetHandle();
  EXPECT_NE(first_model, -1);

  // The same model keeps the character (its data stays), a new one replaces it and binds the
  // new model.
  players.UpdatePosition(3, PlayerPosition{5, 6, 7, 0, 2});
  players.ApplyUpdate(UpdateBody(3, 3).ModelName(kModelA));
  EXPECT_EQ(players.GetCharacterData(3)->target_x, 5.0f);
  EXPECT_EQ(players.GetCharacterData(3)->model.GetHandle(), first_model);
  players.ApplyUpdate(UpdateBody(3, 4).ModelName(kModelB));
  ASSERT_TRUE(players.GetCharacterData(3));
  EXPECT_EQ(players.GetCharacterData(3)->target_x, 0.0f);
  EXPECT_EQ(players.GetPlayer(3)->GetModelName(), kModelB);
  EXPECT_EQ(players.GetCharacterData(3)->model.GetName(), kModelB);
  EXPECT_NE(players.GetCharacterData(3)->model.GetHandle(), -1);
  EXPECT_NE(players.GetCharacterData(3)->model.GetHandle(), first_model);

  // Logging out removes the character; the player stays, off the login list.
  ASSERT_EQ(players.GetLoginPlayers().size(), 2u);
  EXPECT_EQ(players.GetLoginPlayers()[0]->GetId(), 3u);
  EXPECT_EQ(players.GetLoginPlayers()[1]->GetId(), 4u);
  players.ApplyUpdate(UpdateBody(3, 5).Login(false));
  EXPECT_FALSE(players.GetCharacterData(3));
  ASSERT_TRUE(players.GetPlayer(3));
  EXPECT_FALSE(players.GetPlayer(3)->IsLoggedIn());
  ASSERT_EQ(players.GetLoginPlayers().size(), 1u);
  EXPECT_EQ(players.GetLoginPlayers()[0]->GetId(), 4u);

  // Positions of players without a character, and of id 0, change nothing.
  players.UpdatePosition(3, PlayerPosition{1, 1, 1, 0, 1});
  players.UpdatePosition(0, PlayerPosition{1, 1, 1, 0, 1});
  EXPECT_FALSE(players.GetCharacterData(3));
  EXPECT_FALSE(players.GetCharacterData(0));
}

// Another player's model loads in the background; the frames finish the load, and the character
// then holds a kit model of its own.
TEST(PlayerManagerCharacters, AnotherPlayersModelLoadsInTheBackground) {
  PlayerManager players(nullptr);
  players.ApplyUpdate(UpdateBody(11, 1).Login(true).Name("far").ModelName(kModelB));
  ASSERT_TRUE(players.GetCharacterData(11));
  EXPECT_EQ(players.GetCharacterData(11)->model.GetName(), kModelB);
  ASSERT_TRUE(WaitUntil([&] {
    players.Update();
    return !players.IsLoadingModel(11);
  }));
  EXPECT_FALSE(players.GetCharacterData(11)->model.IsAsync());
  EXPECT_NE(players.GetCharacterData(11)->model.GetHandle(), -1);
  // Leaving in the middle of a load leaves nothing waiting.
  players.ApplyUpdate(UpdateBody(12, 1).Login(true).Name("gone").ModelName(kModelA));
  players.ApplyUpdate(UpdateBody(12, 2).Login(false));
  EXPECT_FALSE(players.IsLoadingModel(12));
  EXPECT_FALSE(players.GetCharacterData(12));
}

size_t Characters(const PlayerManager& players) {
  return players.GetCharacterDataMap().size() - players.GetCharacterDataMap().count(0);
}

// A server that names more players than the bound: the first ones are kept, a new one past the
// bound is refused (no record, no login for the cards) with one Error line, and a kept one's
// updates still apply. Characters stop at their own bound; one that leaves gives its place to
// the first that waits, at the next frame.
TEST(PlayerManagerBounds, PlayersAndCharactersStopAtTheirBounds) {
  auto accessor = std::make_shared<ManagerAccessor>();
  auto players = std::make_shared<RecordingPlayerManager>(accessor);
  const std::string refused = "The server names more than " + std::to_string(PlayerManager::kMaxPlayers) + " players";
  const size_t lines = CountOccurrences(LogText(), refused);
  const uint32_t named = PlayerManager::kMaxPlayers + 500;
  for (uint32_t id = 1; id <= named; ++id) {
    players->ApplyUpdate(UpdateBody(id, 1).Login(true).Name("p" + std::to_string(id)).ModelName(kModelA));
  }
  EXPECT_EQ(players->GetLoginPlayers().size(), PlayerManager::kMaxPlayers);
  EXPECT_EQ(players->events.size(), PlayerManager::kMaxPlayers);
  EXPECT_TRUE(players->GetPlayer(PlayerManager::kMaxPlayers));
  EXPECT_FALSE(players->GetPlayer(PlayerManager::kMaxPlayers + 1));
  EXPECT_FALSE(players->Admit(named + 1));
  EXPECT_TRUE(players->Admit(7));
  EXPECT_EQ(CountOccurrences(LogText(), refused), lines + 1);

  players->ApplyUpdate(UpdateBody(7, 2).Name("renamed"));
  EXPECT_EQ(players->GetPlayer(7)->GetName(), "renamed");

  EXPECT_EQ(Characters(*players), PlayerManager::kMaxCharacters);
  const uint32_t last_shown = PlayerManager::kMaxCharacters;
  EXPECT_TRUE(players->GetCharacterData(static_cast<int>(last_shown)));
  EXPECT_FALSE(players->GetCharacterData(static_cast<int>(last_shown + 1)));
  players->ApplyUpdate(UpdateBody(3, 2).Login(false));
  EXPECT_FALSE(players->GetCharacterData(3));
  players->Update();
  EXPECT_TRUE(players->GetCharacterData(static_cast<int>(last_shown + 1)));
  EXPECT_FALSE(players->GetCharacterData(static_cast<int>(last_shown + 2)));
  EXPECT_EQ(Characters(*players), PlayerManager::kMaxCharacters);
  players->Update();
  EXPECT_EQ(Characters(*players), PlayerManager::kMaxCharacters);
}

}  // namespace
