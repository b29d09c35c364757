// The card API as scripts see it: the registration table's edge cases without the world's
// managers, the sends through the command manager and their bound, players and their
// balloons, and the effects that scripts hand to the main thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client/net/command_manager.h"
#include "client/script/script_environment.h"
#include "client/script/send_limiter.h"
#include "client/settings/account_manager.h"
#include "client/ui/ui_base.h"
#include "client/ui/ui_label.h"
#include "client/ui/widget_binding.h"
#include "client/world/player.h"
#include "client/world/player_manager.h"
#include "network/player_field.h"
#include "network/serializer.h"
#include "tests/client/script/card_test_support.h"
#include "tests/support/ui/widget_text_cuts.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;

class CardApiTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    WriteSimpleCard("api", "");
    manager_->LoadCards();
    card_ = Find("api");
    ASSERT_TRUE(card_);
  }
  void TearDown() override {
    card_.reset();
    CardsTest::TearDown();
  }

  // A player list with one logged-in player.
  std::shared_ptr<PlayerManager> MakePlayers(uint32_t id, const std::string& name) {
    auto players = std::make_shared<PlayerManager>(accessor_);
    accessor_->SetPlayerManager(players);
    players->ApplyUpdate(network::serializer::Serialize(
        id, uint32_t{1}, static_cast<uint16_t>(PlayerField::Name), name,
        static_cast<uint16_t>(PlayerField::Login), uint8_t{1}));
    return players;
  }

  void CollectGarbage() {
    card_->environment().RunInContext(
        [](v8::Local<v8::Context> context) { context->GetIsolate()->LowMemoryNotification(); });
  }

  std::shared_ptr<Card> card_;
};

struct ApiCase {
  const char* script;
  const char* expected;
};

TEST_F(CardApiTest, RegistrationTableWithoutTheWorldsManagers) {
  const std::vector<ApiCase> cases = {
      {"Network.online()", "online"},
      {"var online = Network.online; online()", "online"},  // detached, acts for its card
      {"typeof Account.id()", "undefined"},
      {"typeof Account.name() + typeof Account.trip() + typeof Account.modelName()",
       "undefinedundefinedundefined"},
      {"Player.all().length", "0"},
      {"typeof Player.getFromId(3)", "undefined"},
      {"global === this", "true"},
      {"global = 5; global === this", "true"},
      {"typeof Network._onReceiveJSON", "undefined"},
      {"InputBox.onEnter = function () { return 1; }; InputBox.onEnter = null;"
       "InputBox.onEnter = 7; typeof InputBox.onEnter",
       "function"},
      {"InputBox.enable", "true"},
      {"InputBox.enable = 0; var e = InputBox.enable; InputBox.enable = 'yes'; e + ',' + InputBox.enable",
       "false,true"},
      {"InputBox.message = 42; typeof InputBox.message + InputBox.message", "string42"},
      {"try { InputBox.message = { toString: function () { throw new Error('no'); } }; }"
       "catch (e) { e.message + InputBox.message }",
       "no42"},
      {"typeof FunctionKey.F12 + ('F12' in FunctionKey) + ('F13' in FunctionKey)",
       "undefinedtruefalse"},
      {"[UI.DOCKING_LEFT, UI.DOCKING_TOP, UI.DOCKING_BOTTOM, UI.DOCKING_RIGHT].join()", "2,1,8,4"},
      {"Screen.width() + 'x' + Screen.height()", "800x600"},
      {"Screen.player_focus(1, 2)", "undefined"},
      {"Account.updateName(42); Account.updateTrip(''); Account.updateModelName({}); 'ok'", "ok"},
      {"try { eval('1'); 'evaluated' } catch (e) { e.name }", "EvalError"},
      {"Script.info().split('\\n')[0]", ""},  // filled in below
  };
  for (const ApiCase& c : cases) {
    SCOPED_TRACE(c.script);
    if (std::string(c.script).find("Script.info") != std::string::npos) {
      // The engine's real version, not a fixed text.
      EXPECT_EQ(Eval(*card_, c.script), "V8 Javascript Engine " + ScriptEnvironment::EngineVersion());
      continue;
    }
    EXPECT_EQ(Eval(*card_, c.script), c.expected);
  }
}

// The chat box's message is kept outside the script heap: cut as a widget text is, never inside
// a surrogate pair.
TEST_F(CardApiTest, InputBoxMessageIsCutAsAWidgetTextIs) {
  for (const widget_text_cuts::Case& c : widget_text_cuts::Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Eval(*card_, "InputBox.message = " + widget_text_cuts::Script(c.given) + "; var k = " +
                               widget_text_cuts::Script(c.kept) + "; [InputBox.message === k, InputBox.message.length].join()"),
              "true," + std::to_string(WidgetTextUnits(widget_text_cuts::Text(c.kept))));
  }
}

TEST_F(CardApiTest, CardBoardTakesWhatConvertsToAnObject) {
  EXPECT_EQ(card_->GetBoardOrder(), 0);
  EXPECT_EQ(Eval(*card_, "Card.board = {}; typeof Card.board"), "object");
  EXPECT_EQ(card_->GetBoardOrder(), -1);  // no widget: no board
  EXPECT_EQ(Eval(*card_, "Card.board = 5; typeof Card.board"), "object");
  EXPECT_EQ(Eval(*card_, "Card.board = null; typeof Card.board"), "undefined");
  EXPECT_EQ(Eval(*card_, "Card.board = new UI.Board; Card.board.add(new UI.Label); 'ok'"), "ok");
  InputState input = cards_test::NoInput();
  card_->ProcessInput(input);
  card_->Update();
  card_->Draw();
  EXPECT_EQ(card_->GetBoardOrder(), 0);
}

TEST_F(CardApiTest, MousePositionFromAnotherThreadIsThatOfTheLastFrame) {
  // The script runs on a thread of its own, as a timer or a handler does, while the main
  // thread's live position has moved on since the frame's input pass.
  auto from_script_thread = [&] {
    std::string text;
    std::thread([&] { text = Eval(*card_, "Screen.mouse_x() + ',' + Screen.mouse_y()"); }).join();
    return text;
  };
  InputState input = cards_test::NoInput();
  Input::mouse_x = 31;
  Input::mouse_y = 47;
  manager_->ProcessInput(input);
  Input::mouse_x = 500;
  Input::mouse_y = 600;
  EXPECT_EQ(from_script_thread(), "31,47");
  // The next frame's input pass publishes the position of that frame.
  manager_->ProcessInput(input);
  Input::mouse_x = 7;
  Input::mouse_y = 8;
  EXPECT_EQ(from_script_thread(), "500,600");
  Input::Reset();
}

// The account keeps a name of 1 to 16 bytes and a model name of 1 to 64 (a server makes a trip of
// 1 to 64): a text outside its length is refused with false and changes nothing, and only the
// first refusal of a card is logged.
TEST_F(CardApiTest, AccountTextsOutsideTheirLengthsAreRefused) {
  auto account = std::make_shared<AccountManager>(accessor_);
  accessor_->SetAccountManager(account);
  struct Case {
    const char* call;
    const char* result;
    const char* name;   // the account's name afterwards
    std::string model;  // its model name
  };
  const Case cases[] = {
      {"Account.updateName('n'.repeat(16))", "true", "nnnnnnnnnnnnnnnn", "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateName('n'.repeat(17))", "false", "nnnnnnnnnnnnnnnn", "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateName('\u30CA'.repeat(5))", "true", "\u30CA\u30CA\u30CA\u30CA\u30CA",
       "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateName('\u30CA'.repeat(6))", "false", "\u30CA\u30CA\u30CA\u30CA\u30CA",
       "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateName('')", "false", "\u30CA\u30CA\u30CA\u30CA\u30CA", "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateName('x'.repeat(2 * 1024 * 1024))", "false", "\u30CA\u30CA\u30CA\u30CA\u30CA",
       "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateModelName('m'.repeat(65))", "false", "\u30CA\u30CA\u30CA\u30CA\u30CA",
       "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateModelName('')", "false", "\u30CA\u30CA\u30CA\u30CA\u30CA", "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateTrip('t'.repeat(65))", "false", "\u30CA\u30CA\u30CA\u30CA\u30CA", "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateTrip('t'.repeat(64))", "true", "\u30CA\u30CA\u30CA\u30CA\u30CA", "char:\u30BD\u30E9\u30CE\u30A2"},
      {"typeof Account.updateTrip('')", "undefined", "\u30CA\u30CA\u30CA\u30CA\u30CA",
       "char:\u30BD\u30E9\u30CE\u30A2"},
      {"Account.updateModelName('m'.repeat(64))", "true", "\u30CA\u30CA\u30CA\u30CA\u30CA", std::string(64, 'm')},
  };
  const std::string refused = "ERROR: Card api: Account.";
  const size_t before = cards_test::LogCount(refused);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Eval(*card_, c.call), c.result);
    EXPECT_EQ(account->GetName(), c.name);
    EXPECT_EQ(account->GetModelName(), c.model);
  }
  EXPECT_EQ(cards_test::LogCount(refused), before + 1);
  accessor_->SetAccountManager(std::weak_ptr<AccountManager>());
}

TEST_F(CardApiTest, AccountUpdatesReachTheAccountAndPlayersAnswerForTheOwnUser) {
  auto account = std::make_shared<AccountManager>(accessor_);
  accessor_->SetAccountManager(account);
  EXPECT_EQ(Eval(*card_, "Account.updateName('neo'); Account.updateModelName('char:x'); "
                         "Account.updateName(42); 'ok'"),
            "ok");
  EXPECT_EQ(account->GetName(), "neo");
  EXPECT_EQ(account->GetModelName(), "char:x");
  // No command manager: the own id counts as 0 for Account.name, so nobody is found.
  auto players = MakePlayers(5, "someone");
  EXPECT_EQ(Eval(*card_, "typeof Account.name()"), "undefined");
  accessor_->SetAccountManager(std::weak_ptr<AccountManager>());
  accessor_->SetPlayerManager(std::weak_ptr<PlayerManager>());
}

TEST_F(CardApiTest, SendsGoThroughTheCommandManagerAndAFloodIsBounded) {
  auto commands = std::make_shared<CommandManager>(accessor_);
  accessor_->SetCommandManager(commands);
  const std::string refused = "Refused to send";
  const size_t before = cards_test::LogCount(refused);
  EXPECT_EQ(Eval(*card_, "Account.id()"), "0");
  EXPECT_EQ(Eval(*card_, "Network._sendJSONAll(); Network._sendJSONAll(''); 'ok'"), "ok");
  EXPECT_EQ(cards_test::LogCount(refused), before);
  // A text reaches the command manager, which refuses it before the login.
  EXPECT_EQ(Eval(*card_, "Network._sendJSONAll('{\"a\":1}')"), "false");
  EXPECT_EQ(cards_test::LogCount(refused), before + 1);
  // A conversion that throws sends nothing and the script sees its exception.
  EXPECT_EQ(Eval(*card_, "try { Network._sendJSONAll({ toString: function () { throw 'boom'; } }); }"
                         "catch (e) { 'caught ' + e }"),
            "caught boom");
  EXPECT_EQ(cards_test::LogCount(refused), before + 1);
  // A flood ends at once, reaches the connection only up to its burst (and what refills while
  // it runs), and is logged once.
  const size_t flood_lines = cards_test::LogCount("sends faster than");
  EXPECT_EQ(Eval(*card_, "for (var i = 0; i < 200000; ++i) Network._sendJSONAll('{\"n\":' + i + '}');"
                         "'flooded'"),
            "flooded");
  const size_t passed = cards_test::LogCount(refused) - (before + 1);
  EXPECT_GE(passed, static_cast<size_t>(SendLimiter::kMessageBurst));
  EXPECT_LT(passed, 2000u);
  EXPECT_EQ(cards_test::LogCount("sends faster than"), flood_lines + 1);
  // A text over the size bound is refused outright.
  const size_t large_lines = cards_test::LogCount("were not sent");
  EXPECT_EQ(Eval(*card_, "Network._sendJSONAll('x'.repeat(2 * 1024 * 1024)); 'ok'"), "ok");
  EXPECT_EQ(cards_test::LogCount("were not sent"), large_lines + 1);
  accessor_->SetCommandManager(std::weak_ptr<CommandManager>());
}

// The account changes of a card take its send bounds: after a loop of them the card's next text
// is refused as too fast, and the loop itself ends at once with every call taken.
TEST_F(CardApiTest, AccountChangesCountAgainstTheCardsSends) {
  auto commands = std::make_shared<CommandManager>(accessor_);
  accessor_->SetCommandManager(commands);
  const size_t too_fast = cards_test::LogCount("sends faster than");
  EXPECT_EQ(Eval(*card_, "var taken = 0; for (var i = 0; i < 2000; ++i) {"
                         "  if (Account.updateTrip('trip ' + i)) ++taken;"
                         "  if (Account.updateName('n' + (i % 16))) ++taken;"
                         "  if (Account.updateModelName('char:' + i)) ++taken; }"
                         "taken + ' ' + Network._sendJSONAll('{\"after\":1}')"),
            "6000 false");
  EXPECT_EQ(cards_test::LogCount("sends faster than"), too_fast + 1);
  accessor_->SetCommandManager(std::weak_ptr<CommandManager>());
}

TEST(SendLimiterTest, BurstThenSteadyRate) {
  SendLimiter::Clock::time_point now{};
  SendLimiter limiter([&] { return now; });
  int sent = 0;
  while (limiter.Admit(10) == SendLimiter::Verdict::kSend) ++sent;
  EXPECT_EQ(sent, static_cast<int>(SendLimiter::kMessageBurst));
  size_t dropped = 0;
  EXPECT_TRUE(limiter.TakeReport(SendLimiter::Verdict::kTooFast, &dropped));
  EXPECT_EQ(dropped, 1u);
  now += std::chrono::milliseconds(100);  // 5 texts' worth at 50 a second
  sent = 0;
  while (limiter.Admit(10) == SendLimiter::Verdict::kSend) ++sent;
  EXPECT_EQ(sent, 5);
  limiter.Admit(10);
  // Reported at most once per interval, then with everything dropped since.
  EXPECT_FALSE(limiter.TakeReport(SendLimiter::Verdict::kTooFast, &dropped));
  now += SendLimiter::kReportInterval;
  EXPECT_TRUE(limiter.TakeReport(SendLimiter::Verdict::kTooFast, &dropped));
  EXPECT_EQ(dropped, 2u);
  EXPECT_FALSE(limiter.TakeReport(SendLimiter::Verdict::kTooLarge, &dropped));
  // Bytes bound too: after a long rest, at most the byte burst goes out at once.
  now += std::chrono::hours(1);
  size_t bytes = 0;
  while (limiter.Admit(512 * 1024) == SendLimiter::Verdict::kSend) bytes += 512 * 1024;
  EXPECT_EQ(bytes, static_cast<size_t>(SendLimiter::kByteBurst));
  EXPECT_EQ(limiter.Admit(SendLimiter::kMaxMessageBytes + 1), SendLimiter::Verdict::kTooLarge);
}

// Texts refused for a full write queue are counted and reported like the other refusals: at the
// first one, then at most once per interval with the count since.
TEST(SendLimiterTest, BacklogRefusalsAreReportedOncePerInterval) {
  SendLimiter::Clock::time_point now{};
  SendLimiter limiter([&] { return now; });
  size_t dropped = 0;
  EXPECT_FALSE(limiter.TakeReport(SendLimiter::Verdict::kBacklog, &dropped));
  limiter.CountBacklog();
  EXPECT_TRUE(limiter.TakeReport(SendLimiter::Verdict::kBacklog, &dropped));
  EXPECT_EQ(dropped, 1u);
  limiter.CountBacklog();
  limiter.CountBacklog();
  EXPECT_FALSE(limiter.TakeReport(SendLimiter::Verdict::kBacklog, &dropped));
  EXPECT_FALSE(limiter.TakeReport(SendLimiter::Verdict::kTooFast, &dropped));
  now += SendLimiter::kReportInterval;
  EXPECT_TRUE(limiter.TakeReport(SendLimiter::Verdict::kBacklog, &dropped));
  EXPECT_EQ(dropped, 2u);
  // The card bound is the server's.
  EXPECT_EQ(SendLimiter::kMaxMessageBytes, network::kMaxJsonTextBytes);
}

TEST_F(CardApiTest, BalloonContentIsSetOnTheMainThreadAndKeepsItsTree) {
  auto players = MakePlayers(7, "alice");
  std::shared_ptr<Player> alice = players->GetPlayer(7);
  ASSERT_TRUE(alice);
  EXPECT_EQ(Eval(*card_, "var p = Player.getFromId(7);"
                         "var g = new UI.Group({width: 50, children: [new UI.Label({text: 'hi'})]});"
                         "p.setBalloonContent(g); 'set'"),
            "set");
  // This thread is not the main thread: the change waits for the next frame.
  EXPECT_FALSE(alice->GetBalloonContent());
  manager_->RunMainThreadTasks();
  std::shared_ptr<BalloonContent> content = alice->GetBalloonContent();
  ASSERT_TRUE(content);

  // The script lets go of everything; the balloon keeps the whole tree alive.
  const size_t bound = widget_binding::BoundCount(card_->environment().isolate());
  Eval(*card_, "p = g = null; 0");
  CollectGarbage();
  EXPECT_EQ(widget_binding::BoundCount(card_->environment().isolate()), bound);
  int32_t width = 0;
  size_t children = 0;
  EXPECT_TRUE(content->Visit([&](UIBase& widget) {
    width = widget.width_;
    children = widget.ChildCount();
  }));
  EXPECT_EQ(width, 50);
  EXPECT_EQ(children, 1u);

  // The player object itself and objects that are no widgets change nothing; no argument or a
  // value that is no object clears it.
  for (const char* script : {"var q = Player.getFromId(7); q.setBalloonContent(q)",
                             "Player.getFromId(7).setBalloonContent({})",
                             "Player.getFromId(7).setBalloonContent(Card)"}) {
    Eval(*card_, script);
    manager_->RunMainThreadTasks();
    EXPECT_EQ(alice->GetBalloonContent(), content) << script;
  }
  Eval(*card_, "Player.getFromId(7).setBalloonContent(5)");
  manager_->RunMainThreadTasks();
  EXPECT_FALSE(alice->GetBalloonContent());
  content.reset();
  CollectGarbage();
  accessor_->SetPlayerManager(std::weak_ptr<PlayerManager>());
}

TEST_F(CardApiTest, BalloonOfACardThatWentIsDead) {
  auto players = MakePlayers(7, "alice");
  std::shared_ptr<Player> alice = players->GetPlayer(7);
  Eval(*card_, "Player.getFromId(7).setBalloonContent(new UI.Label({text: 'bye'}))");
  manager_->RunMainThreadTasks();
  std::shared_ptr<BalloonContent> content = alice->GetBalloonContent();
  ASSERT_TRUE(content);
  card_.reset();
  DestroyManager();  // the card and its engine go; the player keeps its content
  EXPECT_FALSE(content->Visit([](UIBase&) { ADD_FAILURE() << "visited a dead balloon"; }));
  content.reset();
  alice.reset();
  accessor_->SetPlayerManager(std::weak_ptr<PlayerManager>());
  players.reset();  // the player and its balloon go after their engine: nothing to let go of
}

TEST_F(CardApiTest, PlayerObjectsShareOneTemplateAndAreCollected) {
  auto players = MakePlayers(7, "alice");
  v8::Isolate* isolate = card_->environment().isolate();
  auto used_heap = [&] {
    size_t used = 0;
    card_->environment().RunInContext([&](v8::Local<v8::Context>) {
      isolate->LowMemoryNotification();
      v8::HeapStatistics stats;
      isolate->GetHeapStatistics(&stats);
      used = stats.used_heap_size() + stats.malloced_memory();
    });
    return used;
  };
  Eval(*card_, "for (var i = 0; i < 1000; ++i) Player.getFromId(7).name(); 0");
  const size_t before = used_heap();
  EXPECT_EQ(Eval(*card_, "var n = 0; for (var i = 0; i < 20000; ++i) n += Player.all().length; n"),
            "20000");
  const size_t after = used_heap();
  // A template per object would keep about 5 KB for each of the 20,000 objects.
  EXPECT_LT(after, before + 8u * 1024 * 1024) << before << " -> " << after;
  EXPECT_LT(card_->player_objects().LiveCount(), 1000u);
  accessor_->SetPlayerManager(std::weak_ptr<PlayerManager>());
}

TEST_F(CardApiTest, WorldEffectsOfScriptsWaitForTheMainThread) {
  MainThreadQueue& queue = manager_->main_thread_queue();
  // Model.rebuild is no effect on the world: it runs in the call (model_api_test.cc).
  EXPECT_EQ(Eval(*card_, "Player.escape(); Player.playMotion('walk'); Player.playMotion(3);"
                         "Model.rebuild(); Account.updateModelName('char:y'); 'ok'"),
            "ok");
  EXPECT_EQ(queue.Size(), 3u);
  // From a timer thread the same.
  InstallRecorders();
  Eval(*card_, "Script.setTimeout(function () { Player.escape(); record('fired'); }, 0)");
  ASSERT_TRUE(cards_test::WaitUntil([&] { return !Records().empty(); }));
  EXPECT_EQ(queue.Size(), 4u);
  // Without a world the effects find nothing to change.
  manager_->RunMainThreadTasks();
  EXPECT_EQ(queue.Size(), 0u);
}

TEST_F(CardApiTest, OwnModelChangesWaitingForTheMainThreadCoalesceToTheLast) {
  auto account = std::make_shared<AccountManager>(accessor_);
  accessor_->SetAccountManager(account);
  MainThreadQueue& queue = manager_->main_thread_queue();
  // More changes than the queue holds tasks: one model load waits, beside the other effects.
  EXPECT_EQ(Eval(*card_, "Player.escape();"
                         "for (var i = 0; i < 5000; ++i) Account.updateModelName('char:c' + i);"
                         "Player.playMotion('walk'); 'ok'"),
            "ok");
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_EQ(account->GetModelName(), "char:c4999");
  // A timer that changes the model on and on adds nothing either.
  InstallRecorders();
  Eval(*card_, "var n = 0; var t = Script.setInterval(function () {"
               "  for (var i = 0; i < 100; ++i) Account.updateModelName('char:t' + n++);"
               "  if (n == 1000) { Script.clearInterval(t); record('done'); } }, 1)");
  ASSERT_TRUE(cards_test::WaitUntil([&] { return !Records().empty(); }));
  EXPECT_EQ(queue.Size(), 3u);
  EXPECT_EQ(account->GetModelName(), "char:t999");
  manager_->RunMainThreadTasks();
  EXPECT_EQ(queue.Size(), 0u);
  accessor_->SetAccountManager(std::weak_ptr<AccountManager>());
}

}  // namespace
