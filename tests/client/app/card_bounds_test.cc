// The real client program with a card that asks for more than the client keeps for a card
// outside its script heap or lets it send, beside a card that watches: one that schedules a
// hundred thousand long timeouts every 50 ms, one that sets a 16 Mi character text on 40
// labels (again every two seconds), one that asks for a 256 MiB WebAssembly memory every half
// second, one that changes its trip 2000 times every 20 ms, one that keeps every player object
// it can get, and one whose metadata name has a million characters. The client's resident
// memory stays within a bound over the run, the window goes on drawing, the own position goes
// out, and the other card still gets its timer and its JSON. A card that floods the main thread
// with its effects is refused past its share of the main thread's queue while a card beside it
// still hangs its balloons.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/command_header.h"
#include "tests/support/client/bounded_cards.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/watched_client.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/server/server_process.h"

namespace {

using namespace std::chrono_literals;
using bounded_cards::kBalloonSetterCard;
using bounded_cards::kEscapeFloodCard;
using bounded_cards::kLabelCycleCard;
using bounded_cards::kLongTextCard;
using bounded_cards::kTimerFloodCard;
using bounded_cards::kPlayerKeeperCard;
using bounded_cards::kTripLoopCard;
using bounded_cards::kWasmCard;
using bounded_cards::kWidgetCard;

// What the cards may add to the client's resident memory over the run: the timers and the label
// texts of one card take a few MiB at their bounds; the rest is room for the engine's own heap
// growth, and AddressSanitizer's quarantine under it.
constexpr size_t kGrowthBoundKiB = 192 * 1024 + kSanitizerQuarantineKiB;

// The widgets a card may hold (the client's widget bound of a script environment).
constexpr size_t kMaxCardWidgets = 1024;

constexpr Rgb kMagenta{255, 0, 255};
constexpr Rgb kGreen{0, 192, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kYellow{255, 255, 0};

struct Fixture : WatchedClient {
  explicit Fixture(const char* card) : WatchedClient("bounded", card) {}
  explicit Fixture(const std::string& card) : WatchedClient("bounded", card.c_str()) {}
  Fixture(const char* card, const std::vector<std::pair<std::string, std::string>>& beside)
      : WatchedClient("bounded", card, beside) {}

  // Reads what the server relays to the observer until `positions` positions of the client have
  // come (false when the time ran out first), sampling the client's resident memory at each.
  bool SampleAtPositions(int positions, std::chrono::milliseconds timeout) {
    return WatchPositions(positions, timeout,
                          [this] { peak_kib = std::max(peak_kib, ResidentKiB(client->pid())); }) == positions;
  }

  // The card's board shows `colour` (at least a strip of its label).
  bool Shows(Rgb colour) {
    return WaitForWindow(*client, [&](const PngPixels& shot) {
      return shot.CountNear(0, 0, shot.width(), shot.height(), colour) > 2000;
    });
  }

  // A chat line sent by the observer reaches the watcher card.
  void ExpectWatcherGetsJson(const std::string& marker) {
    observer.Send(network::CommandHeader::SendJSON, "{\"from\":\"" + marker + "\"}");
    EXPECT_TRUE(client->WaitForStdout("watcher got {\"from\":\"" + marker + "\"}", 30s))
        << client->Stdout();
  }

  size_t peak_kib = 0;
};

// The world comes up with the card running; then over 40 positions (20 s at the paced frame
// rate) the resident memory stays within the bound over what it was when the world came up,
// while the card's own rounds go on and its board changes colour.
void HoldWithinTheBound(Fixture& f, const std::string& rounds_text, const std::string& shot) {
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  ASSERT_TRUE(f.client->WaitForStdout(rounds_text, 60s)) << f.client->Stdout();
  ASSERT_TRUE(f.SampleAtPositions(2, 60s));
  const size_t start_kib = ResidentKiB(f.client->pid());
  ASSERT_GT(start_kib, 0u);
  const size_t rounds = CountOccurrences(f.client->Stdout(), rounds_text);
  f.peak_kib = start_kib;
  ASSERT_TRUE(f.SampleAtPositions(40, 120s));
  ::testing::Test::RecordProperty("resident_start_kib", std::to_string(start_kib));
  ::testing::Test::RecordProperty("resident_peak_kib", std::to_string(f.peak_kib));
  std::printf("resident at the world %zu KiB, peak over the run %zu KiB\n", start_kib, f.peak_kib);
  EXPECT_LE(f.peak_kib, start_kib + kGrowthBoundKiB)
      << "resident from " << start_kib << " KiB up to " << f.peak_kib << " KiB";
  EXPECT_GT(CountOccurrences(f.client->Stdout(), rounds_text), rounds) << f.client->Stdout();
  // Drawing goes on: the board turns from one colour to the other and back.
  EXPECT_TRUE(f.Shows(kMagenta));
  EXPECT_TRUE(f.Shows(kGreen));
  f.client->WindowShot(shot);
  f.ExpectWatcherTicks(30s);
  f.ExpectWatcherGetsJson(shot);
  EXPECT_TRUE(f.client->Running());
  f.client->Signal(SIGTERM);
  EXPECT_EQ(f.client->WaitExit(15s), 0) << f.client->Log();
}

TEST(CardBoundsApp, ATimerFloodIsRefusedAtTheBoundAndTheClientStaysSmall) {
  Fixture f(kTimerFloodCard);
  HoldWithinTheBound(f, "flood round", "timer_flood_world");
  // One line for the millions of refused timers, naming the card.
  EXPECT_EQ(f.client->CountInLog("Card timer flood has 4096 live timers"), 1u) << f.client->Log();
  EXPECT_EQ(f.client->CountInLog("live timers, the most it may have"), 1u) << f.client->Log();
}

TEST(CardBoundsApp, LongLabelTextsAreCutAndTheClientStaysSmall) {
  Fixture f(kLongTextCard);
  HoldWithinTheBound(f, "long text round", "long_text_world");
  // Each label keeps its bound; the labels past the card's budget keep nothing, with one line.
  EXPECT_TRUE(f.client->WaitForStdout("keeps 32768 and 0", 1s)) << f.client->Stdout();
  EXPECT_EQ(f.client->CountInLog("Card long text keeps 1048576 characters of widget text"), 1u)
      << f.client->Log();
}

// Labels given a text at the bound and then none give its memory back; the card's labels stop
// at its widget bound, the further ones refused with one line.
TEST(CardBoundsApp, CycledLabelTextsGiveTheirMemoryBack) {
  Fixture f(kLabelCycleCard);
  HoldWithinTheBound(f, "label cycle round", "label_cycle_world");
  EXPECT_TRUE(f.client->WaitForStdout("holds " + std::to_string(kMaxCardWidgets - 2) + " refused", 1s))
      << f.client->Stdout();
  EXPECT_EQ(f.client->CountInLog("Card label cycle holds " + std::to_string(kMaxCardWidgets) + " widgets"), 1u)
      << f.client->Log();
}

// A card that makes 5000 labels on its board every 50 ms holds its bound of them (its board and
// status label among them), the frame walking them all, and is refused the rest with one line.
TEST(CardBoundsApp, WidgetsStopAtTheCardsBound) {
  Fixture f(kWidgetCard);
  HoldWithinTheBound(f, "widget round", "widget_bound_world");
  EXPECT_TRUE(f.client->WaitForStdout("holds " + std::to_string(kMaxCardWidgets - 2) + " refused", 1s))
      << f.client->Stdout();
  EXPECT_EQ(f.client->CountInLog("Card widgets holds " + std::to_string(kMaxCardWidgets) + " widgets"), 1u)
      << f.client->Log();
  EXPECT_EQ(f.client->CountInLog("widgets, the most it may"), 1u) << f.client->Log();
}

// A card that asks for a 256 MiB WebAssembly memory every half second gets none: the engine has
// no WebAssembly for cards, whose buffers are all counted against the card's buffer bound.
TEST(CardBoundsApp, WebAssemblyMemoriesAreNotThereForACard) {
  Fixture f(kWasmCard);
  HoldWithinTheBound(f, "wasm round", "wasm_world");
  EXPECT_TRUE(f.client->WaitForStdout("keeps 0 refused 4 ReferenceError", 1s)) << f.client->Stdout();
  EXPECT_EQ(f.client->Stdout().find("keeps 1 "), std::string::npos) << f.client->Stdout();
}

// A card that changes its trip 2000 times every 20 ms sends within its send bounds, each
// change that waits for them replaced by the next: the connection stays open (the own
// position, the watcher's JSON), nothing waits unsent past the connection's bound, and every
// call is taken.
TEST(CardBoundsApp, ALoopOfAccountChangesKeepsTheConnection) {
  Fixture f(kTripLoopCard);
  HoldWithinTheBound(f, "trip round", "trip_loop_world");
  EXPECT_EQ(f.client->CountInLog("wait to be sent"), 0u) << f.client->Log();
  EXPECT_EQ(f.client->CountInLog("Connection status: 3"), 0u) << f.client->Log();
  EXPECT_EQ(f.client->Stdout().find("refused 1"), std::string::npos) << f.client->Stdout();
}

// A card that keeps every player object it is given holds the card's bound of them, the further
// ones refused with one line; the client stays small and its connection stays up.
TEST(CardBoundsApp, PlayerObjectsStopAtTheCardsBound) {
  Fixture f(kPlayerKeeperCard);
  HoldWithinTheBound(f, "player keeper round", "player_keeper_world");
  EXPECT_EQ(f.client->CountInLog("Card player keeper holds 16384 player objects, the most it may"), 1u)
      << f.client->Log();
  EXPECT_EQ(f.client->CountInLog("reached its script heap limit"), 0u) << f.client->Log();
}

// What the client keeps of a card whose metadata name has a million characters, beside the rest
// of the world: a client in the world takes about 210 MiB; this leaves room for the engine's
// heaps, far below what a tab drawn whole takes (1.3 GiB). Under AddressSanitizer the client
// takes about 900 MiB in the world, its quarantine and shadow memory included.
constexpr size_t kLongNameResidentKiB = 512 * 1024 + 3 * kSanitizerQuarantineKiB;

// The name is cut when the card loads (one line), its chat tab shows the cut name, and the client
// stays small.
TEST(CardBoundsApp, AMillionCharacterNameIsCutAndItsTabStaysSmall) {
  Fixture f(bounded_cards::LongNameCard());
  HoldWithinTheBound(f, "long name round", "long_name_world");
  EXPECT_LE(f.peak_kib, kLongNameResidentKiB) << "resident up to " << f.peak_kib << " KiB";
  EXPECT_EQ(f.client->CountInLog("has a metadata name of 1000000 characters: cut to 64 characters"), 1u)
      << f.client->Log();
}

// A card that calls Player.escape without end has at most its share of the main thread's queue
// (256 tasks) waiting: past it its calls are dropped, with a line that names it, and no other
// card's are. The card beside it hangs three balloons in turn over the own character while the
// flood goes on: each is placed and shows in the window in place of the one before (so the world
// goes on drawing), the own position goes out and the watcher card goes on.
TEST(CardBoundsApp, AnEscapeFloodFailsOnlyItsOwnMainThreadTasks) {
  Fixture f(kEscapeFloodCard, {{"balloon", kBalloonSetterCard}});
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  ASSERT_TRUE(f.client->WaitForStdout("escape round", 60s)) << f.client->Stdout();
  // The flood has reached what the card may have waiting.
  ASSERT_TRUE(f.client->WaitForLog("Card escape flood has ", 30s)) << f.client->Log();
  for (int n = 1; n <= 3; ++n) {
    const std::string balloon = "balloon " + std::to_string(n);
    f.observer.Send(network::CommandHeader::SendJSON, "{\"balloon\":" + std::to_string(n) + "}");
    ASSERT_TRUE(f.client->WaitForStdout(balloon + " shown", 30s)) << f.client->Stdout() << f.client->Log();
    const Rgb now = n % 2 ? kBlue : kYellow;
    const Rgb before = n % 2 ? kYellow : kBlue;
    EXPECT_TRUE(WaitForWindow(*f.client, [&](const PngPixels& shot) {
      return shot.CountNear(0, 0, shot.width(), shot.height(), now) > 2000 &&
             shot.CountNear(0, 0, shot.width(), shot.height(), before) < 200;
    })) << balloon;
    f.client->WindowShot("escape_flood_" + std::to_string(n));
  }
  EXPECT_EQ(f.WatchPositions(5, 60s), 5);
  f.ExpectWatcherTicks(30s);
  f.ExpectWatcherGetsJson("escape_flood");
  // One read of the log, as the flood goes on writing to it.
  const std::string log = f.client->Log();
  const size_t refusals =
      CountOccurrences(log, "Card escape flood has 256 tasks waiting for the main thread, the most it may");
  EXPECT_GE(refusals, 1u) << log;
  // Neither the whole queue nor another card's share was ever full.
  EXPECT_EQ(CountOccurrences(log, "Main thread queue full"), 0u) << log;
  EXPECT_EQ(CountOccurrences(log, "tasks waiting for the main thread"), refusals) << log;
  std::printf("refusal lines of the flooding card: %zu\n", refusals);
  EXPECT_TRUE(f.client->Running());
  f.client->Signal(SIGTERM);
  EXPECT_EQ(f.client->WaitExit(15s), 0) << f.client->Log();
}

}  // namespace
