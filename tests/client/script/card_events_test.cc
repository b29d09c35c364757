// Events reaching the cards: received JSON with the server's info object, logins and logouts
// from the player list, the function keys, and the per-frame passes in stacking order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/ui/ui_super.h"
#include "client/world/player.h"
#include "client/world/player_manager.h"
#include "client/net/command_manager.h"
#include "network/player_field.h"
#include "network/serializer.h"
#include "tests/client/script/card_test_support.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;
using cards_test::WaitUntil;
using network::serializer::Serialize;

class CardEventsTest : public CardsTest {
 protected:
  // Command 11 for a player: revision, then code and value pairs.
  static std::string LoginUpdate(uint32_t id, uint32_t revision, const std::string& name,
                                 bool login) {
    return Serialize(id, revision, static_cast<uint16_t>(PlayerField::Name), name,
                     static_cast<uint16_t>(PlayerField::Trip), std::string(""),
                     static_cast<uint16_t>(PlayerField::Login), static_cast<uint8_t>(login));
  }
};

TEST_F(CardEventsTest, ReceivedJsonReachesEveryCardWithTheInfoObject) {
  const char* handler =
      "Network._onReceiveJSON = function (info, json) {"
      "  record(Card.board ? typeof info + ':' + info + '|' + typeof json + ':' + json : '');"
      "};";
  WriteSimpleCard("one", handler);
  WriteSimpleCard("two", "Network._onReceiveJSON = function () { throw new Error('handler fails'); };");
  WriteSimpleCard("three", handler);
  WriteSimpleCard("four", "");  // no handler: skipped
  manager_->LoadCards();
  InstallRecorders();
  const std::string info = "{\"id\":\"7\",\"time\":\"2024-01-01T00:00:00\"}";
  manager_->OnReceiveJSON(info, "{\"text\":\"hi\"}");
  const std::string expected = "string:" + info + "|string:{\"text\":\"hi\"}";
  Settle();
  // The failing handler ends only its own call: the card after it still gets the event.
  EXPECT_EQ(Records(), (std::vector<std::string>{expected, expected}));
  EXPECT_GT(cards_test::LogCount("handler fails"), 0u);
}

TEST_F(CardEventsTest, LoginAndLogoutFromThePlayerList) {
  WriteSimpleCard("watcher",
                  "Player.onLogin = function (p) {"
                  "  record('in ' + p.id() + ' ' + p.name() + ' ' + p.login() + ' ' + p.trip());"
                  "};"
                  "Player.onLogout = function (p) { record('out ' + p.id() + ' ' + p.login()); };"
                  "function hold() { record('held'); while (!released()) {} }");
  manager_->LoadCards();
  InstallRecorders();
  auto players = std::make_shared<PlayerManager>(accessor_);
  accessor_->SetPlayerManager(players);
  // The card's thread is kept busy while the updates come, so that every handler runs after
  // the last of them.
  ASSERT_EQ(Eval(*Find("watcher"), "Script.setTimeout(hold, 0); 0"), "0");
  ASSERT_TRUE(WaitUntil([&] { return RecordCount("held") == 1; }));

  players->ApplyUpdate(LoginUpdate(7, 1, "alice", true));
  players->ApplyUpdate(LoginUpdate(9, 1, "", true));  // no name yet: no login call
  players->ApplyUpdate(Serialize(uint32_t{9}, uint32_t{2}, static_cast<uint16_t>(PlayerField::Name),
                                 std::string("bob")));
  players->ApplyUpdate(Serialize(uint32_t{7}, uint32_t{2}, static_cast<uint16_t>(PlayerField::Login),
                                 uint8_t{0}));
  // The handlers come in the order of the updates, a login waiting for the name until it has
  // come; each sees its player as it is when the handler runs (here: after every update).
  Release();
  Settle();
  EXPECT_EQ(Records(), (std::vector<std::string>{"held", "in 7 alice false undefined",
                                                 "in 9 bob true undefined", "out 7 false"}));

  auto card = Find("watcher");
  EXPECT_EQ(Eval(*card, "Player.all().map(function (p) { return p.id() + p.name(); }).join()"),
            "9bob");
  EXPECT_EQ(Eval(*card, "[Player.getFromId('7').name(), Player.getFromId(7).login(),"
                        " Player.getFromId(8), Player.getFromId()].join('/')"),
            "alice/false//");
  // Two objects of one player are different objects; their methods act on their receiver.
  EXPECT_EQ(Eval(*card, "var a = Player.getFromId(7), b = Player.getFromId(9);"
                        "[a === Player.getFromId(7), a.name.call(b), a.id.call({})].join('/')"),
            "false/bob/");
  accessor_->SetPlayerManager(std::weak_ptr<PlayerManager>());
}

// A card that keeps every player object it asks for holds the bound of them; the further ones
// are refused (undefined) with one line, and it gets them again once its objects are collected.
TEST_F(CardEventsTest, PlayerObjectsOfACardAreBounded) {
  WriteSimpleCard("keeper", "var kept = [];"
                            "function keep(n) { var refused = 0;"
                            "  for (var i = 0; i < n; ++i) { var p = Player.getFromId(7);"
                            "    if (p === undefined) ++refused; else kept.push(p); }"
                            "  return refused; }");
  manager_->LoadCards();
  auto players = std::make_shared<PlayerManager>(accessor_);
  accessor_->SetPlayerManager(players);
  players->ApplyUpdate(LoginUpdate(7, 1, "alice", true));
  auto card = Find("keeper");
  const std::string line = "Card keeper holds 16384 player objects, the most it may";
  const size_t logged = cards_test::LogCount(line);
  const size_t most = PlayerObjects::kMaxObjects;
  EXPECT_EQ(Eval(*card, "keep(" + std::to_string(most + 500) + ")"), "500");
  EXPECT_EQ(card->player_objects().LiveCount(), most);
  EXPECT_EQ(Eval(*card, "keep(10) + ',' + Player.all()"), "10,undefined");
  EXPECT_EQ(cards_test::LogCount(line), logged + 1);
  // Let go of and collected: room again.
  Eval(*card, "kept = []; 0");
  card->environment().RunInContext([](v8::Local<v8::Context> context) {
    context->GetIsolate()->LowMemoryNotification();
  });
  EXPECT_LT(card->player_objects().LiveCount(), most / 2);
  EXPECT_EQ(Eval(*card, "keep(1)"), "0");
  accessor_->SetPlayerManager(std::weak_ptr<PlayerManager>());
}

TEST_F(CardEventsTest, FunctionKeysOnTheFrameOfThePressInTableOrder) {
  WriteSimpleCard("keys",
                  "['F1','F2','F10','F11','F12'].forEach(function (k) {"
                  "  FunctionKey[k] = function () { record(k + (this === global)); };"
                  "});");
  manager_->LoadCards();
  InstallRecorders();
  InputState input = cards_test::NoInput();
  input.key_frames[60] = 1;  // F2
  input.key_frames[59] = 1;  // F1
  input.key_frames[88] = 1;  // F12
  input.key_frames[68] = 2;  // F10 held: not called
  manager_->ProcessInput(input);
  input = cards_test::NoInput();
  input.key_frames[59] = 2;
  input.key_frames[87] = 1;  // F11
  manager_->ProcessInput(input);
  Settle();
  EXPECT_EQ(Records(), (std::vector<std::string>{"F1true", "F2true", "F12true", "F11true"}));
}

TEST_F(CardEventsTest, CardsSortByBoardOrderStablyAndPassInThatOrder) {
  // Each card's board gets a child (a board without children takes no part in the frame).
  for (const char* name : {"a", "b", "c", "d"}) {
    WriteSimpleCard(name,
                    "Card.board.add(new UI.Label({text: 'x'}));"
                    "FunctionKey.F5 = function () { record(Card.board ? '" + std::string(name) +
                        "' : ''); };");
  }
  WriteSimpleCard("plain", "Card.board = {}; FunctionKey.F5 = function () { record('plain'); };");
  manager_->LoadCards();
  InstallRecorders();
  ASSERT_EQ(Find("plain")->GetBoardOrder(), -1);
  const int32_t before = UISuper::StackingCounter();
  // A press on a board raises it: c's, then a's; the others keep stamp 0 and load order.
  for (const char* name : {"c", "a"}) {
    Input::Reset();
    Input::mouse_x = 50;
    Input::mouse_y = 50;
    InputState input = InputState::FromInput();
    input.left_down = 1;
    input.left_frames = 1;
    auto card = Find(name);
    manager_->SortCards();
    card->Update();
    card->ProcessInput(input);
  }
  EXPECT_GT(Find("a")->GetBoardOrder(), Find("c")->GetBoardOrder());
  EXPECT_GT(Find("c")->GetBoardOrder(), before);
  manager_->SortCards();
  EXPECT_EQ(CardNames(), (std::vector<std::string>{"plain", "b", "d", "c", "a"}));
  // Every card gets the key once, each on its own thread (so in no order between them).
  InputState input = cards_test::NoInput();
  input.key_frames[cards_test::kKeyF5] = 1;
  manager_->ProcessInput(input);
  Settle();
  std::vector<std::string> records = Records();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"a", "b", "c", "d", "plain"}));
}

TEST_F(CardEventsTest, ShippedChatCardSendsTypedTextAndShowsWhatArrives) {
  WriteFile("cards/chat/main.js", ReadFile(std::filesystem::path(QQO_SOURCE_DIR) / "cards/chat/main.js"));
  manager_->LoadCards();
  auto chat = Find("chat");
  ASSERT_TRUE(chat);
  EXPECT_TRUE(chat->HasEnterHandler());
  EXPECT_EQ(Eval(*chat, "ChatLog.count()"), "0");
  // Typed text goes to the command manager as a JSON text (refused here: no login).
  auto commands = std::make_shared<CommandManager>(accessor_);
  accessor_->SetCommandManager(commands);
  const size_t refused = cards_test::LogCount("Refused to send");
  chat->OnEnter("hi \"all\"");
  Settle();
  EXPECT_EQ(cards_test::LogCount("Refused to send"), refused + 1);
  accessor_->SetCommandManager(std::weak_ptr<CommandManager>());

  auto players = std::make_shared<PlayerManager>(accessor_);
  accessor_->SetPlayerManager(players);
  players->ApplyUpdate(LoginUpdate(7, 1, "alice", true));
  manager_->OnReceiveJSON("{\"id\":\"7\",\"time\":\"t\"}",
                          "{\"type\":\"chat\",\"text\":\"hi \\\"all\\\"\"}");
  EXPECT_EQ(Eval(*chat, "ChatLog.last()"), "alice: hi \"all\"");
  // The board holds one label per line, no more than its bound.
  Eval(*chat, "for (var i = 0; i < 150; ++i) Network._onReceiveJSON('{}', '{\"type\":\"chat\",\"text\":\"' + i + '\"}'); 0");
  EXPECT_EQ(Eval(*chat, "ChatLog.count()"), "100");
  EXPECT_EQ(Eval(*chat, "ChatLog.last()"), "???: 149");
  InputState input = cards_test::NoInput();
  manager_->SortCards();
  manager_->ProcessInput(input);
  manager_->Update();
  accessor_->SetPlayerManager(std::weak_ptr<PlayerManager>());
}

}  // namespace
