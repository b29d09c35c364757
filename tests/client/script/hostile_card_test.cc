// Cards that misbehave: scripts that never end (in main.js, an event handler, a timer, a
// label's onclick), widget trees deep or closed into cycles, sizes at the ends of the integer
// range, values whose string conversion throws. Each is stopped or refused while the other
// cards go on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/client/script/card_test_support.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;
using cards_test::RunFrame;

using HostileCardTest = CardsTest;

constexpr const char* kStopped = "A script ran longer than 5 seconds and was stopped";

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
  Settle();
  // Each card on its own thread (in no order between them).
  std::vector<std::string> records = Records();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"a", "c 1"}));
  EXPECT_EQ(cards_test::LogCount(kStopped), before + 1);
  EXPECT_EQ(Eval(*Find("b"), "6 * 7"), "42");
}

TEST_F(HostileCardTest, EndlessTimerIsStoppedWhileOtherCardsRun) {
  // The spinning card comes first in the list, so an event that waited for it would reach the
  // other card only once the spin is stopped. It starts spinning once the recorders are in.
  WriteSimpleCard("a_looper",
                  "var fired = 0; var h = Script.setInterval(function () {"
                  "  if (typeof record !== 'function') return;"
                  "  Script.clearInterval(h); ++fired; record('looper spins'); for (;;) {}"
                  "}, 5);");
  WriteSimpleCard("b_calm", "Network._onReceiveJSON = function (i, j) { record('calm ' + j); };");
  const size_t before = cards_test::LogCount(kStopped);
  manager_->LoadCards();
  ASSERT_EQ(CardNames(), (std::vector<std::string>{"a_looper", "b_calm"}));
  InstallRecorders();
  ASSERT_TRUE(cards_test::WaitUntil([&] { return !Records().empty(); }));
  // While the timer spins, the other card gets its event and the fan-out returns: the card
  // without a handler is not waited for.
  manager_->OnReceiveJSON("{}", "1");
  ASSERT_TRUE(cards_test::WaitUntil([&] { return RecordCount("calm 1") == 1; }));
  EXPECT_EQ(Records(), (std::vector<std::string>{"looper spins", "calm 1"}));
  EXPECT_EQ(cards_test::LogCount(kStopped), before) << "the event waited for the spinning card";
  ASSERT_TRUE(cards_test::WaitUntil([&] { return cards_test::LogCount(kStopped) > before; }));
  EXPECT_EQ(Eval(*Find("a_looper"), "fired"), "1");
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
  input.key_frames[cards_test::kKeyF3] = 1;
  const size_t before = cards_test::LogCount(kStopped);
  manager_->ProcessInput(input);
  // The click and the keys run on the cards' threads; the endless click is stopped there.
  Settle();
  EXPECT_EQ(cards_test::LogCount(kStopped), before + 1);
  std::vector<std::string> records = Records();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<std::string>{"back", "front"}));
}

TEST_F(HostileCardTest, DeepCyclicAndHugeWidgetsLeaveTheFrameWhole) {
  // Every card counts the frames whose input pass reached it (F5 is held down anew in each).
  const std::string count_frames = "FunctionKey.F5 = function () { record(cardName); };";
  WriteSimpleCard(
      "deep",
      "var cardName = 'deep';" + count_frames +
      "var g = Card.board;"
      "for (var i = 0; i < 1000; ++i) { var n = new UI.Group; g.addChild(n); g = n; }"
      "var bottom = new UI.Label({text: 'bottom'}); g.addChild(bottom);"
      "function depth(w) { var n = 0; while ((w = w.parent())) ++n; return n; }");
  WriteSimpleCard(
      "cycle",
      "var cardName = 'cycle';" + count_frames +
      "var a = new UI.Group, b = new UI.Group;"
      "Card.board.addChild(a); a.addChild(b);"
      "b.addChild(a); b.addChild(Card.board); a.addChild(a);"
      "Card.board.addChild(Card.board);");
  WriteSimpleCard(
      "huge",
      "var cardName = 'huge';" + count_frames +
      "var MAX = 2147483647, MIN = -2147483648;"
      "var b = Card.board;"
      "b.set({width: MAX, height: MAX, left: MAX, top: MIN, right: MIN, bottom: MAX,"
      "       docking: -1, min_width: MAX, max_width: MIN, min_height: MIN, max_height: MAX});"
      "var list = new UI.List({width: MAX, height: MAX, scroll_y: MAX, left: MIN});"
      "for (var i = 0; i < 50; ++i)"
      "  list.add(new UI.Label({text: 'x'.repeat(2000), width: MAX, height: MAX, top: MAX}));"
      "b.add(list, new UI.Label({docking: 15, text: 'y', left: MAX, right: MAX}));"
      "b.width = 1e300; b.height = -1e300; b.left = NaN; b.top = Infinity;"
      "var done = true;");
  WriteSimpleCard(
      "tostring",
      "var cardName = 'tostring';" + count_frames +
      "var evil = { toString: function () { throw new Error('no string'); } };"
      "var label = new UI.Label({text: 'kept'}); Card.board.add(label);"
      "var thrown = 0;"
      "try { label.text = evil; } catch (e) { ++thrown; }"
      "try { label.color = evil; } catch (e) { ++thrown; }"
      "try { InputBox.message = evil; } catch (e) { ++thrown; }"
      "try { Network._sendJSONAll(evil); } catch (e) { ++thrown; }"
      "try { Player.getFromId(Symbol()); } catch (e) { ++thrown; }");
  manager_->LoadCards();
  ASSERT_EQ(CardNames().size(), 4u);
  InstallRecorders();
  constexpr int kFrames = 5;
  for (int frame = 0; frame < kFrames; ++frame) {
    Input::Reset();
    Input::mouse_x = 40 + frame;
    Input::mouse_y = 40;
    Input::left_down = 1;
    InputState input = InputState::FromInput();
    input.left_frames = frame + 1;
    input.wheel = frame % 2 == 0 ? 1000000 : -1000000;
    input.key_frames[cards_test::kKeyF5] = 1;
    RunFrame(*manager_, input);
  }
  Input::Reset();
  Settle();
  // Each frame reached every card, whatever the cards before it hold.
  for (const char* name : {"deep", "cycle", "huge", "tostring"}) {
    EXPECT_EQ(RecordCount(name), static_cast<size_t>(kFrames)) << name;
  }
  EXPECT_EQ(Records().size(), 4u * kFrames);
  // The links that would close a cycle were refused and left the tree as it was.
  EXPECT_EQ(Eval(*Find("cycle"),
                 "[a.parent() === Card.board, b.parent() === a, Card.board.parent()].join()"),
            "true,true,");
  // The deep tree is whole: the frame walks a bounded depth of it but cuts nothing off.
  EXPECT_EQ(Eval(*Find("deep"), "depth(bottom)"), "1001");
  EXPECT_EQ(Eval(*Find("huge"), "done"), "true");
  // A value whose string form throws reaches the script as that exception and changes nothing.
  EXPECT_EQ(Eval(*Find("tostring"), "thrown + ',' + label.text"), "5,kept");
}

}  // namespace
