// The bound on a script environment's live timers: what a script gets at the bound, the one log
// line that says so, how a timer that fired or was cleared frees its place, and that a refused
// timer keeps nothing of what it was given.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/script/script_test_support.h"
#include "tests/support/count_occurrences.h"

namespace {

using script_test::ScriptTest;
using script_test::WaitUntil;

constexpr size_t kBound = ScriptEnvironment::kTimerLimit;
constexpr char kBoundLine[] = "live timers, the most it may have: further timers are refused";

class TimerBoundTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    lines_before_ = BoundLines();
  }
  static size_t BoundLines() { return CountOccurrences(script_test::LogText(), kBoundLine); }
  size_t NewBoundLines() const { return BoundLines() - lines_before_; }

  // Schedules `count` timeouts that stay pending, their ids in `held`.
  void Hold(size_t count) {
    ASSERT_EQ(Run("var held = held || []; for (var i = 0; i < " + std::to_string(count) +
                  "; ++i) held.push(Script.setTimeout(function () {}, 1e9));"
                  "held.every(id => typeof id == 'number')"),
              "true");
  }
  // What the next new timer of each kind returns, as "number" or "undefined".
  std::string TryBoth() {
    return Run("var f = function () {};"
               "[typeof Script.setTimeout(f, 1e9), typeof Script.setInterval(f, 1e9, 'a', {})]"
               ".join()");
  }

  size_t lines_before_ = 0;
};

TEST_F(TimerBoundTest, PastTheBoundTimersAreRefusedWithOneErrorLine) {
  Hold(kBound);
  EXPECT_EQ(env_->TimerCount(), kBound);
  EXPECT_EQ(NewBoundLines(), 0u);
  // Either kind, with or without extra arguments, a thousand times over: undefined each time,
  // nothing scheduled, and one line for all of them.
  EXPECT_EQ(TryBoth(), "undefined,undefined");
  EXPECT_EQ(Run("var r = new Set; for (var i = 0; i < 1000; ++i)"
                "  r.add(typeof Script.setTimeout(function () {}, 0, i));"
                "[...r].join()"),
            "undefined");
  EXPECT_EQ(env_->TimerCount(), kBound);
  EXPECT_EQ(NewBoundLines(), 1u);
}

TEST_F(TimerBoundTest, ATimerThatFiredOrWasClearedFreesItsPlace) {
  Hold(kBound);
  ASSERT_EQ(TryBoth(), "undefined,undefined");
  // Cleared: its place takes one new timer, and no second.
  Run("Script.clearTimeout(held.pop())");
  EXPECT_EQ(env_->TimerCount(), kBound - 1);
  EXPECT_EQ(Run("held.push(Script.setTimeout(function () {}, 1e9)); typeof held.at(-1)"),
            "number");
  EXPECT_EQ(TryBoth(), "undefined,undefined");
  // Fired: a timeout in the last place fires, and its place is free again afterwards.
  Run("Script.clearInterval(held.pop()); var fired = false;"
      "Script.setTimeout(function () { fired = true }, 0)");
  ASSERT_TRUE(WaitForScript("fired"));
  ASSERT_TRUE(WaitUntil([&] { return env_->TimerCount() == kBound - 1; }));
  EXPECT_EQ(Run("held.push(Script.setTimeout(function () {}, 1e9)); typeof held.at(-1)"),
            "number");
  // An interval that fired keeps its place.
  Run("Script.clearTimeout(held.pop()); var ticks = 0;"
      "held.push(Script.setInterval(function () { ++ticks }, 1))");
  ASSERT_TRUE(WaitForScript("ticks >= 3"));
  EXPECT_EQ(env_->TimerCount(), kBound);
  EXPECT_EQ(TryBoth(), "undefined,undefined");
  // All of this while at the bound, on and off: the one line of the first refusal.
  EXPECT_EQ(NewBoundLines(), 1u);
}

// A timeout stops counting when it fires, before its callback runs: a timeout in the last place
// re-arms itself from its callback again and again, and chains that re-arm themselves, more of
// them than half the bound, all go on. Neither is ever refused, and no line comes.
TEST_F(TimerBoundTest, AFiredTimeoutFreesItsPlaceBeforeItsCallbackRuns) {
  struct Case {
    const char* label;
    size_t held;    // long timeouts that stay pending beside the chains
    size_t chains;  // timeouts that each re-arm themselves
  };
  const Case cases[] = {{"one chain at the bound", kBound - 1, 1},
                        {"chains past half the bound", 0, kBound / 2 + 500}};
  constexpr int kRounds = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env_ = std::make_unique<ScriptEnvironment>();
    lines_before_ = BoundLines();
    if (c.held > 0) Hold(c.held);
    ASSERT_EQ(Run("var armed = 0, refused = 0;"
                  "function chain(round) {"
                  "  if (round == " + std::to_string(kRounds) + ") return;"
                  "  if (typeof Script.setTimeout(chain, 0, round + 1) == 'number') ++armed; else ++refused;"
                  "}"
                  "for (var i = 0; i < " + std::to_string(c.chains) + "; ++i) chain(0);"
                  "armed"),
              std::to_string(c.chains));
    ASSERT_TRUE(WaitForScript("armed + refused == " + std::to_string(c.chains * kRounds)))
        << Run("[armed, refused].join()");
    EXPECT_EQ(Run("refused"), "0");
    ASSERT_TRUE(WaitUntil([&] { return env_->TimerCount() == c.held; }));
    EXPECT_EQ(NewBoundLines(), 0u);
  }
}

TEST_F(TimerBoundTest, TheLineComesAgainOnlyAfterTheTimersFellToHalf) {
  struct Case {
    size_t cleared;  // timers cleared after the first refusal, then filled up again
    size_t lines;    // bound lines once the bound is reached and a timer refused again
  };
  const Case cases[] = {{kBound / 2 - 1, 1}, {kBound / 2, 2}, {kBound, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("cleared " + std::to_string(c.cleared));
    env_ = std::make_unique<ScriptEnvironment>();
    lines_before_ = BoundLines();
    Hold(kBound);
    ASSERT_EQ(TryBoth(), "undefined,undefined");
    Run("for (var i = 0; i < " + std::to_string(c.cleared) + "; ++i)"
        "  Script.clearTimeout(held.pop())");
    ASSERT_EQ(env_->TimerCount(), kBound - c.cleared);
    Hold(c.cleared);
    EXPECT_EQ(TryBoth(), "undefined,undefined");
    EXPECT_EQ(NewBoundLines(), c.lines);
  }
}

TEST_F(TimerBoundTest, ARefusedTimerKeepsNothingOfWhatItWasGiven) {
  Hold(kBound - 1);
  // The last place goes to the first of these, an interval that notes what its argument holds
  // each time it fires; the other two, of either kind, are refused. Each was given a function
  // and an extra argument that nothing else holds.
  ASSERT_EQ(Run("var refs = [], seen;"
                "function give(repeat) {"
                "  var f = function (a) { seen = a.big.length }, arg = {big: new Array(1000).fill(7)};"
                "  refs.push(new WeakRef(f), new WeakRef(arg));"
                "  return typeof (repeat ? Script.setInterval(f, 20, arg) : Script.setTimeout(f, 20, arg));"
                "}"
                "[give(true), give(false), give(true)].join()"),
            "number,undefined,undefined");
  InContext([&] {
    env_->isolate()->ClearKeptObjects();
    env_->isolate()->LowMemoryNotification();
  });
  // The accepted timer still holds both; of the refused ones nothing is left.
  EXPECT_EQ(Run("refs.map(r => r.deref() !== undefined).join()"), "true,true,false,false,false,false");
  // The accepted timer gets the argument it was given when it fires.
  EXPECT_TRUE(WaitForScript("seen === 1000")) << Run("String(seen)");
  // A timer set in a place freed later gets every argument it was given.
  Run("var got; Script.clearTimeout(held.pop()); Script.clearTimeout(held.pop());"
      "Script.setTimeout(function (a, b) { got = [a.length, b.n] }, 0, [1, 2], {n: 5})");
  ASSERT_TRUE(WaitForScript("got !== undefined"));
  EXPECT_EQ(Run("got.join()"), "2,5");
}

}  // namespace
