// The command pump against a fake server that sends plain frames (and, where the test needs
// the client's sends, runs its key exchange first): order and bounds of one Update (its count,
// its time budget on a clock of the test's own, a card whose event queue is backed up), the
// status changes, positions by status, notifications by revision, malformed bodies and the log
// text of what the peer sent.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "client/script/card.h"
#include "client/script/card_manager.h"
#include "client/script/script_api.h"
#include "common/logger.h"
#include "network/codec.h"
#include "network/command_header.h"
#include "network/serializer.h"
#include "tests/client/net/client_test_support.h"
#include "tests/support/files.h"
#include "tests/support/deadline.h"

namespace {

using namespace std::chrono_literals;
using network::CommandHeader;
using network::serializer::Deserialize;
using network::serializer::Serialize;

// A budget on a clock that never moves: only the count and the status bound the pump.
PumpBudget TimelessBudget() {
  return PumpBudget(PumpBudget::kDefaultBudget, [] { return PumpBudget::Clock::time_point{}; });
}

class CommandPump : public ::testing::Test {
 protected:
  void SetUp() override {
    managers_.Connect(server_.port());
    // What each case shows is the pump's order and its bounds by count and status: the time
    // budget (a real clock, which a sanitizer build on a busy machine spends in one command) has
    // cases of its own that set their own clock.
    managers_.commands->SetPumpBudget(TimelessBudget());
    ASSERT_TRUE(server_.Accept(managers_.Pump()));
  }
  // Sends the commands and waits until the client holds them all (plus `already` before them).
  void SendAndWait(const std::vector<std::pair<CommandHeader, std::string>>& commands, size_t already = 0) {
    std::string bytes;
    for (const auto& [header, body] : commands) bytes += network::Codec::Encode(header, body, nullptr);
    server_.SendRaw(bytes);
    ASSERT_TRUE(managers_.WaitQueued(already + commands.size()));
  }

  ClientManagers managers_;
  FakeServer server_;
};

TEST_F(CommandPump, AppliesUpToItsBoundPerUpdateInArrivalOrder) {
  managers_.commands->SetPumpBudget(TimelessBudget());
  constexpr int kCommands = CommandManager::kMaxCommandsPerUpdate + 6;
  std::vector<std::pair<CommandHeader, std::string>> updates;
  for (int i = 1; i <= kCommands; ++i) {
    updates.emplace_back(CommandHeader::PlayerUpdateData, UpdateBody(9, i).Name("n" + std::to_string(i)));
  }
  SendAndWait(updates);
  managers_.commands->Update();
  const auto player = managers_.players->GetPlayer(9);
  ASSERT_TRUE(player);
  EXPECT_EQ(player->GetRevision(), static_cast<uint32_t>(CommandManager::kMaxCommandsPerUpdate));
  EXPECT_EQ(player->GetName(), "n" + std::to_string(CommandManager::kMaxCommandsPerUpdate));
  EXPECT_EQ(managers_.client->QueuedCommands(), 6u);
  managers_.commands->Update();
  EXPECT_EQ(player->GetRevision(), static_cast<uint32_t>(kCommands));
  EXPECT_EQ(player->GetName(), "n" + std::to_string(kCommands));
}

// Commands that each take `cost` on the pump's clock (the clock reads how many the players have
// seen: update i carries revision i), against a budget of 4 ms: each Update applies as many as
// fit, never fewer than one, and the next Update goes on with the next command.
TEST_F(CommandPump, StopsOnceItsTimeBudgetIsSpentAfterAtLeastOneCommand) {
  struct Case {
    std::chrono::milliseconds cost;
    int per_update;
  };
  const Case cases[] = {
      {0ms, 12},  // free commands: all at once (the count bound is far)
      {1ms, 4},   // the fourth reaches the budget
      {3ms, 2},   // the second passes it
      {4ms, 1},   // the first reaches it
      {50ms, 1},  // far over the budget: still one a frame
  };
  constexpr int kCommands = 12;
  uint32_t player = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cost " << c.cost.count() << " ms");
    ++player;
    managers_.commands->SetPumpBudget(PumpBudget(4ms, [this, c, player] {
      return PumpBudget::Clock::time_point{} + c.cost * managers_.players->GetRevision(player);
    }));
    std::vector<std::pair<CommandHeader, std::string>> updates;
    for (int i = 1; i <= kCommands; ++i) {
      updates.emplace_back(CommandHeader::PlayerUpdateData, UpdateBody(player, i).Name("n" + std::to_string(i)));
    }
    ASSERT_NO_FATAL_FAILURE(SendAndWait(updates));
    for (int applied = c.per_update;; applied += c.per_update) {
      applied = std::min(applied, kCommands);
      managers_.commands->Update();
      const auto seen = managers_.players->GetPlayer(player);
      ASSERT_TRUE(seen);
      // The first `applied` commands in arrival order, the rest still queued.
      EXPECT_EQ(seen->GetRevision(), static_cast<uint32_t>(applied));
      EXPECT_EQ(seen->GetName(), "n" + std::to_string(applied));
      EXPECT_EQ(managers_.client->QueuedCommands(), static_cast<size_t>(kCommands - applied));
      if (applied == kCommands) break;
    }
  }
}

TEST_F(CommandPump, StopsAtTheFirstStatusChange) {
  // Crowded, then the server closes: the screen sees 4 before the 3 behind it.
  SendAndWait({{CommandHeader::ServerCrowded, ""}});
  server_.Reset();
  ASSERT_TRUE(managers_.WaitQueued(2));
  managers_.commands->Update();
  EXPECT_EQ(managers_.commands->GetStatus(), CommandManager::kStatusCrowded);
  managers_.commands->Update();
  EXPECT_EQ(managers_.commands->GetStatus(), CommandManager::kStatusClosed);
  const std::string log = managers_.Log();
  const size_t crowded = log.find("ERROR: Server too crowded\n");
  const size_t four = log.find("INFO: Connection status: 4\n");
  ASSERT_NE(crowded, std::string::npos);
  ASSERT_NE(four, std::string::npos);
  EXPECT_LT(crowded, four);
  EXPECT_NE(log.find("INFO: Connection status: 3\n", four), std::string::npos);
}

TEST_F(CommandPump, StageInfoResolvesTheStageOrReportsItMissing) {
  SendAndWait({{CommandHeader::StageInfo, Serialize(std::string(kMissingStage))},
               {CommandHeader::StageInfo, Serialize(std::string(kKnownStage))}});
  managers_.commands->Update();
  EXPECT_EQ(managers_.commands->GetStatus(), CommandManager::kStatusStageMissing);
  EXPECT_EQ(managers_.commands->GetStageName(), kMissingStage);
  managers_.commands->Update();
  EXPECT_EQ(managers_.commands->GetStatus(), CommandManager::kStatusConnected);
  EXPECT_EQ(managers_.commands->GetStageName(), kKnownStage);
}

TEST_F(CommandPump, PositionsMoveCharactersOnlyOnceConnected) {
  SendAndWait({{CommandHeader::PlayerUpdateData, UpdateBody(5, 1).Login(true).Name("bob").ModelName("char:x")},
               {CommandHeader::PlayerPosition, PositionBody(5, 10, -20, 30, 7, -3)},
               {CommandHeader::PlayerPosition, PositionBody(6, 1, 1, 1, 0, 1)}});  // 6 has no character
  managers_.commands->Update();
  ASSERT_TRUE(managers_.players->GetCharacterData(5));
  EXPECT_EQ(managers_.players->GetCharacterData(5)->target_x, 0.0f);  // status 0: ignored

  SendAndWait({{CommandHeader::StageInfo, Serialize(std::string(kKnownStage))},
               {CommandHeader::PlayerPosition, PositionBody(5, 10, -20, 30, 7, -3)}});
  managers_.commands->Update();
  ASSERT_EQ(managers_.commands->GetStatus(), CommandManager::kStatusConnected);
  managers_.commands->Update();
  const auto data = managers_.players->GetCharacterData(5);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->target_x, 10.0f);
  EXPECT_EQ(data->target_y, -20.0f);
  EXPECT_EQ(data->target_z, 30.0f);
  EXPECT_EQ(data->speed, -3.0f);
  EXPECT_EQ(data->x, 0.0f);  // the character moves itself towards the target
  EXPECT_FALSE(managers_.players->GetCharacterData(6));
}

TEST_F(CommandPump, MalformedBodiesAreDroppedAndTheConnectionStays) {
  SendAndWait({{CommandHeader::StageInfo, Serialize(uint32_t{10}) + "short"},
               {CommandHeader::PlayerUpdateData, UpdateBody(4, 2).Name("kept").str() + Serialize(uint16_t{163}, uint32_t{99})},
               {CommandHeader::ReceiveJSON, Serialize(std::string("{}"))},
               {CommandHeader::PlayerUpdateNotify, Serialize(uint16_t{1})},
               {CommandHeader::StageInfo, Serialize(std::string(kKnownStage))}});
  managers_.commands->Update();
  EXPECT_EQ(managers_.commands->GetStatus(), CommandManager::kStatusConnected);
  EXPECT_EQ(managers_.commands->GetStageName(), kKnownStage);
  EXPECT_FALSE(managers_.players->GetPlayer(4));  // the whole update was dropped
  const std::string log = managers_.Log();
  EXPECT_NE(log.find("ERROR: Dropped StageInfo: "), std::string::npos);
  EXPECT_NE(log.find("ERROR: Dropped PlayerUpdateData: "), std::string::npos);
  EXPECT_NE(log.find("ERROR: Dropped ReceiveJSON: "), std::string::npos);
  EXPECT_NE(log.find("ERROR: Dropped PlayerUpdateNotify: "), std::string::npos);
}

TEST_F(CommandPump, PeerTextIsEscapedAndCutInTheLog) {
  const std::string info = "{\"id\":\"1\",\"time\":\"%s%d\"}";
  const std::string json = "{\"a\":\"x\n2000-01-01T00:00:00>  ERROR: forged\"}" + std::string(2000, 'z');
  SendAndWait({{CommandHeader::ReceiveJSON, Serialize(info, json)}});
  managers_.commands->Update();
  const std::string log = managers_.Log();
  const size_t line = log.find("INFO: Receive JSON: ");
  ASSERT_NE(line, std::string::npos);
  const std::string text = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(text.find(info + " {\"a\":\"x\\x0A2000-01-01T00:00:00>  ERROR: forged\"}"), std::string::npos) << text;
  EXPECT_EQ(log.find("\n2000-01-01T00:00:00>  ERROR: forged"), std::string::npos);
  // Cut to the bound: far fewer than the 2000 bytes sent, and marked with the whole length.
  EXPECT_LT(text.size(), kMaxLogTextBytes * 2 + 100);
  const std::string mark = "\u2026 (" + std::to_string(json.size()) + " bytes)";
  ASSERT_GT(text.size(), mark.size());
  EXPECT_EQ(text.substr(text.size() - mark.size()), mark);
}

// A card that records every JSON text it gets and whose timer, once started, keeps its engine
// busy until the test releases it (its native released()), so that its events wait in its queue.
constexpr char kHoldingCard[] = R"JS(/***MetaData***
{"name": "holding"}
***MetaData***/
var got = [];
Network._onReceiveJSON = function (info, json) { got.push(json); };
function busy() {
  Script.setTimeout(function () { while (!released()) {} }, 0);
}
)JS";

std::atomic<bool> holding_card_released{false};

// The result of a script in the card as text, or "Error: " and the error.
std::string Eval(Card& card, const std::string& source) {
  std::string out;
  card.environment().RunWithTimeLimit([&](v8::Local<v8::Context> context) {
    card.Execute(source, "test.js", [&](v8::Local<v8::Value> value, const std::string& error) {
      if (!error.empty()) {
        out = "Error: " + error;
      } else if (!ScriptEnvironment::ValueToText(context, value, &out)) {
        out = "Unconvertible";
      }
    });
  });
  return out;
}

// While a card is too busy to take its events, the pump does not hand it more than its queue
// holds: the commands wait in the network client's queue, and once the card is free again it
// gets every text, in order, none dropped.
TEST_F(CommandPump, HoldsBackWhileACardsEventQueueIsBackedUp) {
  WriteFile("cards/holding/main.js", kHoldingCard);
  const auto cards = std::make_shared<CardManager>(managers_.accessor);
  managers_.accessor->SetCardManager(cards);
  cards->LoadCard("cards/holding/main.js");
  ASSERT_EQ(cards->cards().size(), 1u);
  const std::shared_ptr<Card> card = cards->cards().front();
  // Only the card bounds the pump here: every Update could take its 64 commands.
  managers_.commands->SetPumpBudget(TimelessBudget());

  constexpr int kTexts = static_cast<int>(Card::kMaxPendingEvents) + 60;
  std::vector<std::pair<CommandHeader, std::string>> texts;
  for (int i = 1; i <= kTexts; ++i) {
    texts.emplace_back(CommandHeader::ReceiveJSON, Serialize(std::string("{}"), std::to_string(i)));
  }
  holding_card_released = false;
  card->environment().RunInContext([&](v8::Local<v8::Context>) {
    ScriptApi::SetFunction(
        card->environment(), "released",
        [](const v8::FunctionCallbackInfo<v8::Value>& args) { args.GetReturnValue().Set(holding_card_released.load()); },
        v8::Local<v8::Value>());
  });
  ASSERT_EQ(Eval(*card, "busy()"), "undefined");
  const Deadline deadline(10s);
  while (card->environment().TryHold(0ms).owns_lock()) {
    ASSERT_FALSE(deadline.Passed()) << "the card's timer did not start";
    std::this_thread::yield();
  }
  ASSERT_NO_FATAL_FAILURE(SendAndWait(texts));
  // Within the busy call: as many Updates as would hand the card twice its queue.
  for (int i = 0; i < 2 * kTexts / CommandManager::kMaxCommandsPerUpdate; ++i) managers_.commands->Update();
  EXPECT_EQ(card->PendingEventCount(), CardManager::kBackedUpEvents);
  EXPECT_EQ(managers_.client->QueuedCommands(), static_cast<size_t>(kTexts) - CardManager::kBackedUpEvents);
  // Still inside the busy call (a call cut by the time limit would say so in the log).
  EXPECT_EQ(managers_.Log().find("A script ran longer than"), std::string::npos) << managers_.Log();
  holding_card_released = true;

  // Frames as the world screen runs them: the pump, then the events that waited.
  ASSERT_TRUE(managers_.PumpUntil(
      [&] {
        cards->RunMainThreadTasks();
        return managers_.client->QueuedCommands() == 0 && card->PendingEventCount() == 0;
      },
      30s));
  EXPECT_EQ(Eval(*card, "got.length"), std::to_string(kTexts));
  EXPECT_EQ(Eval(*card, "got.every(function (text, i) { return text === String(i + 1); })"), "true")
      << Eval(*card, "got.join(' ')");
  EXPECT_EQ(managers_.Log().find("further events are dropped"), std::string::npos);
  managers_.accessor->SetCardManager({});
}

// Notifications need the client's sends, so this server runs the key exchange first.
// The pump's table against the protocol's: one row a header, a handler only for what the server
// (or the connection itself) sends, and Send only for what the client sends.
TEST(CommandPumpTable, RowsAgreeWithTheDirectionsOfTheCommands) {
  std::set<CommandHeader> seen;
  for (const CommandManager::Row& row : CommandManager::Table()) {
    const std::string name = network::CommandName(row.header);
    EXPECT_TRUE(seen.insert(row.header).second) << name << " has two rows";
    EXPECT_EQ(CommandManager::FindRow(row.header), &row) << name;
    const network::CommandInfo* info = network::FindCommandInfo(static_cast<int>(row.header));
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(row.handler == nullptr, row.sent) << name << ": a row either takes or sends";
    if (row.handler) {
      EXPECT_TRUE(info->direction == network::CommandDirection::ServerToClient ||
                  info->direction == network::CommandDirection::Local)
          << name;
      EXPECT_NE(row.taken, 0u) << name << " is never taken";
    } else {
      EXPECT_EQ(info->direction, network::CommandDirection::ClientToServer) << name;
      EXPECT_EQ(row.taken, 0u) << name;
    }
  }
  EXPECT_EQ(CommandManager::FindRow(CommandHeader::WriteLimit), nullptr);
}

TEST(CommandPumpNotify, AsksForAnUpdateOnlyForANewerRevision) {
  ClientManagers managers;
  FakeServer server;
  ASSERT_NO_FATAL_FAILURE(LogIn(managers, server, ClientKeyAt(0), 2));

  server.Send(CommandHeader::PlayerUpdateData, UpdateBody(4, 5).Name("carol").str());
  server.Send(CommandHeader::PlayerUpdateNotify, Serialize(uint32_t{4}, uint32_t{5}));  // known: nothing
  server.Send(CommandHeader::PlayerUpdateNotify, Serialize(uint32_t{8}, uint32_t{3}));  // unknown id
  server.Send(CommandHeader::PlayerUpdateNotify, Serialize(uint32_t{4}, uint32_t{6}));  // newer
  uint32_t id = 0, known = 0;
  Deserialize(server.Expect(CommandHeader::PlayerUpdateRequest, managers.Pump()).body, id, known);
  EXPECT_EQ(id, 8u);
  EXPECT_EQ(known, 0u);
  Deserialize(server.Expect(CommandHeader::PlayerUpdateRequest, managers.Pump()).body, id, known);
  EXPECT_EQ(id, 4u);
  EXPECT_EQ(known, 5u);
  const std::string log = managers.Log();
  EXPECT_NE(log.find("INFO: Receive account database update notify\u3000" "4 5 [5]\n"), std::string::npos);
  EXPECT_NE(log.find("INFO: Receive account database update notify\u3000" "4 6 [5]\n"), std::string::npos);
  EXPECT_NE(log.find("INFO: Receive account database update data\n"), std::string::npos);
}

}  // namespace
