// Cards that misbehave: scripts that never end (in main.js, an event handler, a timer, a
// label's onclick), widget trees deep or closed into cycles, sizes at the ends of the integer
// range, values whose string conversion throws. Each is stopped or refused while the other
// cards go on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/client/cards/card_test_support.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;

using HostileCardTest = CardsTest;

constexpr const char* kStopped = "A script ran longer than 5 seconds and was stopped";

// One whole frame as the world screen runs it.
void RunFrame(CardManager& manager, InputState& input) {
  manager.RunMainThreadTasks();
  manager.SortCards();
  manager.ProcessInput(input);
  manager.Update();
  manager.Draw();
}

TEST_F(HostileCardTest, EndlessMainJsIsStoppedAndTheNextCardsLoad) {
  WriteSimpleCard("a_endless", "var before = 1; for (;;) {} var after = 1;");
  WriteSimpleCard("b_next", "var ran = true;");
  testing::internal::CaptureStdout();
  manager_->LoadCards();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error: Execution limit exceeded.\n"), std::string::npos) << out;
  ASSERT_EQ(CardNames(), (std::vector<std::string>{"a_endless", "b_next"}));
  EXPECT_EQ(Eval(*Find("b_next"), "ran"), "true");
  // The stopped card stays usable.
  EXPECT_EQ(Eval(*Find("a_endless"), "before + ',' + typeof after"), "1,undefined");
}

TEST_F(HostileCardTest, EndlessHandlerIsStoppedAndTheOtherCardsGetTheEvent) {
  WriteSimpleCard("a", "Network._onReceiveJSON = function () { record('a'); };");
  WriteSimpleCard("b", "Network._onReceiveJSON = function () { for (;;) {} };");
  WriteSimpleCard("c", "Network._onReceiveJSON = function (i, j) { record('c ' + j); };");
  manager_->LoadCards();
  InstallRecorders();
  const size_t before = cards_test::LogCount(kStopped);
  manager_->OnReceiveJSON("{}", "1");
  EXPECT_EQ(Records(), (std::vector<std::string>{"a", "c 1"}));
  EXPECT_EQ(cards_test::LogCount(kStopped), before + 1);
  EXPECT_EQ(Eval(*Find("b"), "6 * 7"), "42");
}

TEST_F(HostileCardTest, EndlessTimerIsStoppedWhileOtherCardsRun) {
  WriteSimpleCard("looper", "var fired = 0;"
                            "Script.setTimeout(function () { ++fired; for (;;) {} }, 0);");
  WriteSimpleCard("calm", "Network._onReceiveJSON = function () { record('calm'); };");
  const size_t before = cards_test::LogCount(kStopped);
  manager_->LoadCards();
  InstallRecorders();
  // While the timer spins, the other card answers at once.
  manager_->OnReceiveJSON("{}", "{}");
  EXPECT_EQ(Records(), std::vector<std::string>{"calm"});
  ASSERT_TRUE(cards_test::WaitUntil([&] { return cards_test::LogCount(kStopped) > before; }));
  EXPECT_EQ(Eval(*Find("looper"), "fired"), "1");
}

TEST_F(HostileCardTest, EndlessLabelClickIsStoppedAndInputGoesOn) {
  WriteSimpleCard("front",
                  "Card.board.add(new UI.Label({text: 'click me', width: 80, height: 20,"
                  "  onclick: function () { for (;;) {} }}));"
                  "FunctionKey.F3 = function () { record('front'); };");
  WriteSimpleCard("back", "FunctionKey.F3 = function () { record('back'); };");
  manager_->LoadCards();
  InstallRecorders();
  InputState input = cards_test::NoInput();
  RunFrame(*manager_, input);  // lays the boards out
  // The label lies at the board's (12, 12) plus its own margin.
  Input::mouse_x = 30;
  Input::mouse_y = 30;
  input = InputState::FromInput();
  input.left_down = 1;
  input.left_frames = 1;
  input.key_frames[61] = 1;
  const size_t before = cards_test::LogCount(kStopped);
  manager_->ProcessInput(input);
  EXPECT_EQ(cards_test::LogCount(kStopped), before + 1);
  EXPECT_EQ(Records(), (std::vector<std::string>{"front", "back"}));
}

TEST_F(HostileCardTest, DeepCyclicAndHugeWidgetsLeaveTheFrameWhole) {
  WriteSimpleCard(
      "deep",
      "var g = Card.board;"
      "for (var i = 0; i < 5000; ++i) { var n = new UI.Group; g.addChild(n); g = n; }"
      "g.addChild(new UI.Label({text: 'bottom'}));");
  WriteSimpleCard(
      "cycle",
      "var a = new UI.Group, b = new UI.Group;"
      "Card.board.addChild(a); a.addChild(b);"
      "var refused = b.addChild(a) === b && b.addChild(Card.board) === b;"
      "Card.board.addChild(Card.board);");
  WriteSimpleCard(
      "huge",
      "var MAX = 2147483647, MIN = -2147483648;"
      "var b = Card.board;"
      "b.set({width: MAX, height: MAX, left: MAX, top: MIN, right: MIN, bottom: MAX,"
      "       docking: -1, min_width: MAX, max_width: MIN, min_height: MIN, max_height: MAX});"
      "var list = new UI.List({width: MAX, height: MAX, scroll_y: MAX, left: MIN});"
      "for (var i = 0; i < 50; ++i)"
      "  list.add(new UI.Label({text: 'x'.repeat(2000), width: MAX, height: MAX, top: MAX}));"
      "b.add(list, new UI.Label({docking: 15, text: 'y', left: MAX, right: MAX}));"
      "b.width = 1e300; b.height = -1e300; b.left = NaN; b.top = Infinity;");
  WriteSimpleCard(
      "tostring",
      "var evil = { toString: function () { throw new Error('no string'); } };"
      "var label = new UI.Label; Card.board.add(label);"
      "try { label.text = evil; } catch (e) {}"
      "try { label.color = evil; } catch (e) {}"
      "try { InputBox.message = evil; } catch (e) {}"
      "try { Network._sendJSONAll(evil); } catch (e) {}"
      "try { Player.getFromId(Symbol()); } catch (e) {}"
      "var survived = true;");
  manager_->LoadCards();
  ASSERT_EQ(CardNames().size(), 4u);
  for (int frame = 0; frame < 5; ++frame) {
    Input::Reset();
    Input::mouse_x = 40 + frame;
    Input::mouse_y = 40;
    Input::left_down = 1;
    InputState input = InputState::FromInput();
    input.left_frames = frame + 1;
    input.wheel = frame % 2 == 0 ? 1000000 : -1000000;
    RunFrame(*manager_, input);
  }
  EXPECT_EQ(Eval(*Find("cycle"), "refused && a.parent() === Card.board && b.parent() === a"),
            "true");
  EXPECT_EQ(Eval(*Find("tostring"), "survived"), "true");
  EXPECT_EQ(Eval(*Find("huge"), "[typeof b.width, typeof list.scroll_y].join()"), "number,number");
  EXPECT_EQ(Eval(*Find("deep"), "g.parent() !== undefined"), "true");
}

}  // namespace
