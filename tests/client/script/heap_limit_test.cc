// Cards that fill their script heap: across short timer calls, and in one handler call on the
// main thread. The process lives on; the card that reached its limit is stopped for the rest of
// the run (one Error line names it, its timers stop, it gets no event and no frame work, its
// storage is still written at the end) while another card keeps its timer and its events.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/script/card_storage.h"
#include "tests/client/script/card_test_support.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;
using cards_test::WaitUntil;

// What both fillers share: the data they keep, a timer of their own, an event handler, a board.
constexpr char kFillerBase[] = R"JS(
Card.board.add(new UI.Label({text: "filler", width: 80, height: 20}));
var kept = [];
function fill() { kept.push(new Array(20000).fill(kept.length)); }
Network._onReceiveJSON = function (info, json) { record("filler got " + json); };
function start() {
  Script.setInterval(function () { record("filler tick"); }, 30);
}
)JS";

constexpr char kTicker[] = R"JS(
Network._onReceiveJSON = function (info, json) { record("ticker got " + json); };
function start() {
  Script.setInterval(function () { record("ticker tick"); }, 30);
}
)JS";

struct FillerCase {
  const char* name;
  // Added to kFillerBase.
  const char* script;
  // Makes the filler fill its heap.
  std::function<void(CardManager&, Card&)> fill;
};

void PrintTo(const FillerCase& c, std::ostream* out) { *out << c.name; }

class HeapLimitTest : public CardsTest, public ::testing::WithParamInterface<FillerCase> {};

constexpr const char* kLimitLine = "Card filler reached its script heap limit";

TEST_P(HeapLimitTest, TheFillerStopsAndTheOtherCardGoesOn) {
  const FillerCase& c = GetParam();
  WriteSimpleCard("filler", std::string(kFillerBase) + c.script);
  WriteSimpleCard("ticker", kTicker);
  const std::filesystem::path storage =
      root_ / CardStorage::kFolder / CardStorage::FileName("filler", CardStorage::Origin::kCardFolder);
  WriteFile(storage, "{ \"kept\" : \"yes\" ,  \"n\": 2 }");
  manager_->LoadCards();
  InstallRecorders();
  std::shared_ptr<Card> filler = Find("filler");
  std::shared_ptr<Card> ticker = Find("ticker");
  ASSERT_TRUE(filler && ticker);
  // The limit holds for an instance made from the prepared image of the libraries.
  ASSERT_TRUE(filler->environment().FromImage());
  ASSERT_EQ(Eval(*filler, "start()"), "undefined");
  ASSERT_EQ(Eval(*ticker, "start()"), "undefined");
  ASSERT_TRUE(WaitUntil([&] { return RecordCount("filler tick") > 0; }));
  const size_t before = cards_test::LogCount(kLimitLine);

  c.fill(*manager_, *filler);
  // The world's frames go on meanwhile.
  InputState input = cards_test::NoInput();
  ASSERT_TRUE(WaitUntil(
      [&] {
        cards_test::RunFrame(*manager_, input);
        return cards_test::LogCount(kLimitLine) > before;
      },
      std::chrono::seconds(60)));
  EXPECT_TRUE(filler->IsDead());

  // Its timers are stopped while the other card's keep firing.
  const size_t filler_ticks = RecordCount("filler tick");
  const size_t ticker_ticks = RecordCount("ticker tick");
  ASSERT_TRUE(WaitUntil([&] { return RecordCount("ticker tick") >= ticker_ticks + 5; }));
  EXPECT_EQ(RecordCount("filler tick"), filler_ticks);

  // No further call reaches it: no event, no script, no board in the frame.
  manager_->OnReceiveJSON("{}", "after");
  Settle();
  EXPECT_EQ(RecordCount("ticker got after"), 1u);
  EXPECT_EQ(RecordCount("filler got after"), 0u);
  EXPECT_EQ(Eval(*filler, "1 + 1"), "(no result)");
  EXPECT_EQ(filler->GetBoardOrder(), -1);
  EXPECT_EQ(Eval(*ticker, "1 + 1"), "2");
  EXPECT_EQ(cards_test::LogCount(kLimitLine), before + 1);

  // The end of the run writes its storage as it writes every card's (in the writer's form).
  filler.reset();
  ticker.reset();
  DestroyManager();
  EXPECT_EQ(ReadFile(storage), "{\"kept\": \"yes\",\"n\": 2}");
}

INSTANTIATE_TEST_SUITE_P(
    Fillers, HeapLimitTest,
    ::testing::Values(
        // Keeps what every short timer call makes.
        FillerCase{"timer",
                   "function fillAlong() { Script.setInterval(function () {"
                   "  for (var i = 0; i < 20; ++i) fill(); }, 1); }",
                   [](CardManager&, Card& filler) { Eval(filler, "fillAlong()"); }},
        // One event handler on the main thread that never stops making data.
        FillerCase{"handler",
                   "InputBox.onEnter = function () { for (;;) fill(); };",
                   [](CardManager&, Card& filler) { filler.OnEnter("fill"); }}),
    [](const auto& info) { return std::string(info.param.name); });

using ArrayBufferLimitTest = CardsTest;

TEST_F(ArrayBufferLimitTest, AnArrayBufferPastTheLimitIsRefusedAndTheCardGoesOn) {
  WriteSimpleCard("buffers", "var small = new ArrayBuffer(1 << 20);");
  manager_->LoadCards();
  Card& card = *Find("buffers");
  EXPECT_EQ(Eval(card, "try { new ArrayBuffer(64 * 1024 * 1024); 'made' } catch (e) { e.name }"),
            "RangeError");
  EXPECT_EQ(Eval(card, "small.byteLength + new Uint8Array(1 << 20).length"), "2097152");
  EXPECT_FALSE(card.IsDead());
}

}  // namespace
