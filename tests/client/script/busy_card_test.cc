// A card whose timer keeps its engine busy until the test lets it go, beside a calm card: the
// world screen's frames go on without it, the calm card gets its events on its own thread
// meanwhile, the busy card's events wait for it in order (within a bound), and the end of the
// run cuts its call short instead of waiting for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/world/player.h"
#include "tests/client/script/card_test_support.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;
using cards_test::RunFrame;
using cards_test::WaitUntil;

// Busy at each call until the test releases it (the script time limit is the only other end:
// a call stopped by it records no end), started by start() once the test has given it
// record(); every event it can get is recorded.
constexpr char kBusyCard[] = R"JS(
Card.board.add(new UI.Label({text: "busy", width: 80, height: 20}));
var calls = 0;
function busy() {
  var n = ++calls;
  record("busy start " + n);
  while (!released()) {}
  record("busy end " + n);
}
function start(repeat) {
  if (repeat) Script.setInterval(busy, 50); else Script.setTimeout(busy, 0);
}
// Keeps its engine for `busy` ms, frees it for `free` ms, again and again until released.
function spin(busy, free) {
  var end = Date.now() + busy;
  while (Date.now() < end) {}
  if (!released()) Script.setTimeout(function () { spin(busy, free); }, free);
}
Network._onReceiveJSON = function (info, json) {
  record("busy got " + json);
  // A slow text takes 2 ms of the frame.
  if (json.indexOf("slow") == 0) for (var end = Date.now() + 2; Date.now() < end;) {}
};
Player.onLogin = function (player) { record("busy login " + player.id()); };
FunctionKey.F5 = function () { record("busy F5"); };
InputBox.onEnter = function (text) { record("busy enter " + text); };
)JS";

constexpr char kCalmCard[] = R"JS(
Card.board.add(new UI.Label({text: "calm", width: 80, height: 20}));
Network._onReceiveJSON = function (info, json) { record("calm got " + json); };
Player.onLogin = function (player) { record("calm login " + player.id()); };
FunctionKey.F5 = function () { record("calm F5"); };
)JS";

constexpr char kCutByTheLimit[] = "A script ran longer than";

class BusyCardTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    WriteSimpleCard("busy", kBusyCard);
    WriteSimpleCard("calm", kCalmCard);
    manager_->LoadCards();
    InstallRecorders();
    busy_ = Find("busy");
    calm_ = Find("calm");
    ASSERT_TRUE(busy_ && calm_);
  }
  void TearDown() override {
    busy_.reset();
    calm_.reset();
    CardsTest::TearDown();
  }

  // Hands the calm card no more than its queue takes, as the command pump does: it holds back
  // while the calm card is backed up (the busy card may overflow).
  void SendPaced(const std::string& json) {
    ASSERT_TRUE(WaitUntil([&] { return !calm_->HoldsEventsBack(); }));
    manager_->OnReceiveJSON("{}", json);
  }
  // Waits until a card has taken every event handed to it so far.
  static bool TakesAll(Card& card) { return WaitUntil([&] { return card.EventsIdle(); }); }

  // Starts the busy call and waits until it runs.
  void MakeBusy(bool repeat) {
    ASSERT_EQ(Eval(*busy_, repeat ? "start(true)" : "start(false)"), "undefined");
    ASSERT_TRUE(WaitUntil([&] { return RecordCount("busy start 1") > 0; }));
  }

  std::shared_ptr<Card> busy_;
  std::shared_ptr<Card> calm_;
};

TEST_F(BusyCardTest, FramesGoOnAndTheBusyCardsEventsWaitInOrder) {
  const size_t cut_before = cards_test::LogCount(kCutByTheLimit);
  MakeBusy(true);
  const auto player = std::make_shared<Player>(7, std::weak_ptr<PlayerManager>());

  // A hundred frames and every kind of event, all while the first busy call still runs.
  manager_->OnReceiveJSON("{}", "1");
  InputState f5 = cards_test::NoInput();
  f5.key_frames[cards_test::kKeyF5] = 1;
  RunFrame(*manager_, f5);
  manager_->OnLogin(player);
  busy_->OnEnter("hello");
  manager_->OnReceiveJSON("{}", "2");
  for (int i = 0; i < 100; ++i) RunFrame(*manager_);
  Mark("frames done");
  EXPECT_EQ(cards_test::LogCount(kCutByTheLimit), cut_before)
      << "a frame waited for the busy card until the time limit stopped it";
  // The calm card had its events meanwhile, in order.
  ASSERT_TRUE(TakesAll(*calm_));
  EXPECT_EQ(RecordsWithPrefix("calm"),
            (std::vector<std::string>{"calm got 1", "calm F5", "calm login 7", "calm got 2"}));
  EXPECT_TRUE(RecordsWithPrefix("busy got").empty());
  EXPECT_EQ(busy_->PendingEventCount(), 5u);

  // Once its call has returned, the card's thread takes the events in the order they came.
  Release();
  ASSERT_TRUE(WaitUntil([&] {
    RunFrame(*manager_);
    return busy_->PendingEventCount() == 0 && busy_->EventsIdle();
  }));
  const std::vector<std::string> busy = RecordsWithPrefix("busy");
  std::vector<std::string> events;
  for (const std::string& r : busy) {
    if (r.rfind("busy start", 0) != 0 && r.rfind("busy end", 0) != 0) events.push_back(r);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"busy got 1", "busy F5", "busy login 7",
                                              "busy enter hello", "busy got 2"}));
  const auto end = std::find(busy.begin(), busy.end(), "busy end 1");
  const auto first = std::find(busy.begin(), busy.end(), "busy got 1");
  ASSERT_NE(end, busy.end()) << "the first busy call never ended";
  EXPECT_LT(end - busy.begin(), first - busy.begin()) << "an event reached the card while busy";
  const std::vector<std::string> all = Records();
  EXPECT_LT(std::find(all.begin(), all.end(), "frames done"), std::find(all.begin(), all.end(), "busy end 1"))
      << "the frames waited for the busy call";
}

TEST_F(BusyCardTest, TheQueueIsBoundedAndItsOverflowLoggedOnce) {
  MakeBusy(false);
  const std::string overflow = "Card busy is busy and 256 events of ";
  const size_t logged = cards_test::LogCount(overflow);
  const int sent = static_cast<int>(Card::kMaxPendingEvents) + 40;
  for (int i = 1; i <= sent; ++i) ASSERT_NO_FATAL_FAILURE(SendPaced(std::to_string(i)));
  EXPECT_EQ(busy_->PendingEventCount(), Card::kMaxPendingEvents);
  EXPECT_EQ(cards_test::LogCount(overflow), logged + 1);
  // The calm card lost nothing.
  ASSERT_TRUE(TakesAll(*calm_));
  EXPECT_EQ(RecordsWithPrefix("calm got").size(), static_cast<size_t>(sent));

  Release();
  ASSERT_TRUE(WaitUntil([&] {
    RunFrame(*manager_);
    return busy_->PendingEventCount() == 0 && busy_->EventsIdle();
  }));
  std::vector<std::string> expected;
  for (size_t i = 1; i <= Card::kMaxPendingEvents; ++i) expected.push_back("busy got " + std::to_string(i));
  EXPECT_EQ(RecordsWithPrefix("busy got"), expected);
  // A free card takes its events again.
  manager_->OnReceiveJSON("{}", "after");
  ASSERT_TRUE(TakesAll(*busy_));
  EXPECT_EQ(RecordsWithPrefix("busy got").back(), "busy got after");
}

// The waiting texts are bounded by their bytes too: the card is backed up at half the bound,
// and past the bound a text is dropped (one line); what waited arrives in order.
TEST_F(BusyCardTest, TheQueueIsBoundedByTheBytesOfItsTexts) {
  MakeBusy(false);
  const std::string overflow = "Card busy is busy and 63 events of ";
  const size_t logged = cards_test::LogCount(overflow);
  const auto text = [](int i) { return std::to_string(i) + ":" + std::string(size_t{1} << 20, 'x'); };
  int sent = 0;
  while (!busy_->HoldsEventsBack()) {
    ASSERT_NO_FATAL_FAILURE(SendPaced(text(++sent)));
    ASSERT_LE(sent, 64) << "never backed up";
  }
  // Texts of 1 MiB and a little: half the bound at the 32nd, the bound after the 63rd.
  EXPECT_EQ(sent, static_cast<int>(ScriptEventQueue::kMaxBytes / 2 / (size_t{1} << 20)));
  while (sent < 70) ASSERT_NO_FATAL_FAILURE(SendPaced(text(++sent)));
  EXPECT_EQ(busy_->PendingEventCount(), 63u);
  EXPECT_LE(busy_->environment().events().Bytes(), ScriptEventQueue::kMaxBytes);
  EXPECT_EQ(cards_test::LogCount(overflow), logged + 1);
  Release();
  ASSERT_TRUE(WaitUntil([&] { return busy_->EventsIdle(); }));
  const std::vector<std::string> got = RecordsWithPrefix("busy got");
  ASSERT_EQ(got.size(), 63u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].rfind("busy got " + std::to_string(i + 1) + ":", 0), 0u);
}

// A backed-up card that takes none of its events for the stall time holds nothing back any
// more: one line names it, its further events are dropped while the other card gets them all,
// and once it is free it gets those that waited, in order; then one line gives the count
// dropped, and it gets its events again.
TEST_F(BusyCardTest, ABackedUpCardThatTakesNothingIsStalledAndDropsItsFurtherEvents) {
  MakeBusy(false);
  // The line gives the time backed up and the time busy, which vary from run to run.
  const std::string stalled = "Card busy has been backed up with 128 events waiting for ";
  const std::string stalled_end = "its further events are dropped until it has taken those";
  const std::string recovered = "Card busy takes its events again; 50 events were dropped meanwhile";
  const size_t stalled_before = cards_test::LogCount(stalled);
  const size_t stalled_end_before = cards_test::LogCount(stalled_end);
  const size_t recovered_before = cards_test::LogCount(recovered);
  const auto backed_up_at = std::chrono::steady_clock::now();
  for (size_t i = 1; i <= Card::kBackedUpEvents; ++i) manager_->OnReceiveJSON("{}", "slow " + std::to_string(i));
  EXPECT_TRUE(busy_->HoldsEventsBack());
  // Held back for the stall time, not longer.
  ASSERT_TRUE(WaitUntil([&] { return !manager_->EventsBackedUp(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - backed_up_at, Card::kStallTime);
  EXPECT_TRUE(busy_->IsStalled());
  EXPECT_EQ(cards_test::LogCount(stalled), stalled_before + 1);
  EXPECT_EQ(cards_test::LogCount(stalled_end), stalled_end_before + 1);
  for (int i = 1; i <= 50; ++i) ASSERT_NO_FATAL_FAILURE(SendPaced("dropped " + std::to_string(i)));
  EXPECT_EQ(busy_->PendingEventCount(), Card::kBackedUpEvents);
  ASSERT_TRUE(TakesAll(*calm_));
  EXPECT_EQ(RecordsWithPrefix("calm got").size(), Card::kBackedUpEvents + 50);
  EXPECT_EQ(cards_test::LogCount(stalled), stalled_before + 1);

  // Free again: the card's thread takes its slow events, in order.
  Release();
  ASSERT_TRUE(WaitUntil([&] {
    RunFrame(*manager_);
    return busy_->PendingEventCount() == 0 && busy_->EventsIdle();
  }));
  std::vector<std::string> expected;
  for (size_t i = 1; i <= Card::kBackedUpEvents; ++i) expected.push_back("busy got slow " + std::to_string(i));
  EXPECT_EQ(RecordsWithPrefix("busy got"), expected);
  EXPECT_EQ(cards_test::LogCount(recovered), recovered_before + 1);
  EXPECT_FALSE(busy_->IsStalled());
  manager_->OnReceiveJSON("{}", "after");
  ASSERT_TRUE(TakesAll(*busy_));
  EXPECT_EQ(RecordsWithPrefix("busy got").back(), "busy got after");
}

// A card whose timer frees its engine only now and then, fed as the command pump feeds it (more
// events only while no card holds the pump back), each event keeping its engine 2 ms. A card
// fed without end is busy all the time (its timer and its slow handlers both count) and is
// stalled once it has been backed up for the stall time, although it takes events in every free
// moment; a card that backs up under a burst it can take within the stall time is slow, never
// stalled, and gets every event in order.
struct SpinCase {
  const char* name;
  int busy_ms;
  int free_ms;
  // Events sent in all; 0 for as many as the pump lets through.
  int burst;
  bool stalls;
};
void PrintTo(const SpinCase& c, std::ostream* out) { *out << c.name; }


class SpinningCardTest : public BusyCardTest, public ::testing::WithParamInterface<SpinCase> {};

TEST_P(SpinningCardTest, ACardBusyMostOfTheTimeIsStalledThoughItTakesEventsNowAndThen) {
  const SpinCase c = GetParam();
  const std::string stalled = "Card busy has been backed up with";
  const size_t stalled_before = cards_test::LogCount(stalled);
  ASSERT_EQ(Eval(*busy_, "spin(" + std::to_string(c.busy_ms) + ", " + std::to_string(c.free_ms) + ")"),
            "undefined");
  int sent = 0;
  std::optional<std::chrono::steady_clock::time_point> backed_up_at;
  size_t taken_while_backed_up = 0;
  const auto end = std::chrono::steady_clock::now() + 2 * Card::kStallTime + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < end && !busy_->IsStalled()) {
    if (c.burst > 0 && sent >= c.burst) {
      if (busy_->EventsIdle()) break;
      RunFrame(*manager_);
      continue;
    }
    // Up to 16 a frame. (Asking whether anything holds the pump back may stall the card: nothing
    // is sent from then on.) The card backs up at one of them, not before this time.
    const auto before_sending = std::chrono::steady_clock::now();
    for (int i = 0; i < 16 && (c.burst == 0 || sent < c.burst) && !manager_->EventsBackedUp() &&
                    !busy_->IsStalled();
         ++i) {
      manager_->OnReceiveJSON("{}", "slow " + std::to_string(++sent));
    }
    if (!backed_up_at && busy_->PendingEventCount() >= Card::kBackedUpEvents) {
      backed_up_at = before_sending;
      taken_while_backed_up = RecordsWithPrefix("busy got").size();
    }
    RunFrame(*manager_);
  }
  ASSERT_TRUE(backed_up_at) << "the card never backed up";
  // Every event reached the other card.
  ASSERT_TRUE(TakesAll(*calm_));
  EXPECT_EQ(RecordsWithPrefix("calm got").size(), static_cast<size_t>(sent));
  if (c.stalls) {
    ASSERT_TRUE(busy_->IsStalled());
    EXPECT_GE(std::chrono::steady_clock::now() - *backed_up_at, Card::kStallTime);
    EXPECT_GT(RecordsWithPrefix("busy got").size(), taken_while_backed_up)
        << "the card took no event while backed up: this is not the case of a card that takes some";
    EXPECT_FALSE(manager_->EventsBackedUp());
    EXPECT_EQ(cards_test::LogCount(stalled), stalled_before + 1);
  } else {
    EXPECT_FALSE(busy_->IsStalled());
    EXPECT_EQ(cards_test::LogCount(stalled), stalled_before);
  }
  // Once it is released it takes what waits, in order.
  Release();
  ASSERT_TRUE(WaitUntil([&] {
    RunFrame(*manager_);
    return busy_->PendingEventCount() == 0 && busy_->EventsIdle();
  }));
  const std::vector<std::string> got = RecordsWithPrefix("busy got");
  // What waited, it gets; only what came after the stall would have been dropped (none came).
  ASSERT_EQ(got.size(), static_cast<size_t>(sent));
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], "busy got slow " + std::to_string(i + 1));
}

INSTANTIATE_TEST_SUITE_P(Spins, SpinningCardTest,
                         ::testing::Values(SpinCase{"MostlyBusy", 300, 50, 0, true},
                                           SpinCase{"ABurstItCanTake", 15, 60, 200, false}),
                         [](const ::testing::TestParamInfo<SpinCase>& info) { return info.param.name; });

TEST_F(BusyCardTest, TheEndOfTheRunCutsTheBusyCallShort) {
  MakeBusy(true);
  busy_.reset();
  DestroyManager();
  // The call that ran was terminated: it never got to its end, and no other call began.
  EXPECT_EQ(RecordCount("busy end 1"), 0u);
  EXPECT_EQ(RecordCount("busy start 2"), 0u);
  EXPECT_GE(cards_test::LogCount("Card busy: a running script was stopped for the end of the run"),
            1u);
}

}  // namespace
