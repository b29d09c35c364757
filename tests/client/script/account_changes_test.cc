// The account changes of one card against its send bounds: what goes out at once, what waits
// and is replaced by a later change of its field, and what goes out once the bounds refill.
#include "client/script/account_changes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Sent = std::vector<std::pair<PlayerField, std::string>>;

struct Bench {
  SendLimiter::Clock::time_point now{};
  SendLimiter limiter{[this] { return now; }};
  AccountChanges changes;
  Sent sent;
  AccountChanges::Sender sender = [this](PlayerField field, const std::string& value) {
    sent.emplace_back(field, value);
  };
  void Change(PlayerField field, const std::string& value) { changes.Change(field, value, limiter, sender); }
  void Frame(std::chrono::milliseconds later) {
    now += later;
    changes.Flush(limiter, sender);
  }
};

const size_t kBurst = static_cast<size_t>(SendLimiter::kMessageBurst);

// A card that changes one field in a loop: `rounds` rounds of `per_round` changes, a frame
// after each round `interval` later. What goes out is the burst, then one a frame as the rate
// lets it, the last value always last; the rest were merged.
struct LoopCase {
  const char* name;
  int rounds;
  int per_round;
  std::chrono::milliseconds interval;
  size_t most_sent;  // the burst and what the rate refills over the run
};

void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

class AccountChangeLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(AccountChangeLoopTest, SendsAtMostTheRateAndTheLastValueGoesOut) {
  const LoopCase& c = GetParam();
  Bench b;
  int made = 0;
  for (int round = 0; round < c.rounds; ++round) {
    for (int i = 0; i < c.per_round; ++i) b.Change(PlayerField::Trip, "trip " + std::to_string(made++));
    b.Frame(c.interval);
  }
  // The frames after the loop send what waits.
  for (int i = 0; i < 10 && b.changes.Waiting() > 0; ++i) b.Frame(c.interval);
  EXPECT_EQ(b.changes.Waiting(), 0u);
  ASSERT_FALSE(b.sent.empty());
  EXPECT_LE(b.sent.size(), c.most_sent);
  EXPECT_EQ(b.sent.back(), std::make_pair(PlayerField::Trip, "trip " + std::to_string(made - 1)));
  EXPECT_EQ(b.sent.size() + b.changes.Merged(), static_cast<size_t>(made));
  // What went out, went out in the order it was made.
  for (size_t i = 1; i < b.sent.size(); ++i) {
    EXPECT_LT(std::stoi(b.sent[i - 1].second.substr(5)), std::stoi(b.sent[i].second.substr(5)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, AccountChangeLoopTest,
    ::testing::Values(
        // 2000 changes every 20 ms for 10 s: the burst, then one a frame (50 a second).
        LoopCase{"ALoopEvery20ms", 500, 2000, 20ms, kBurst + 500 + 10},
        // Within the burst everything goes out as it is made.
        LoopCase{"FewChanges", 1, static_cast<int>(SendLimiter::kMessageBurst), 20ms, kBurst},
        // A frame every 5 ms refills a token every fourth frame only.
        LoopCase{"FastFrames", 400, 50, 5ms, kBurst + 400 / 4 + 10}));

// Two fields changed in turn while the bounds are spent: each waits once, in the order they were
// first changed, each with its last value.
TEST(AccountChangesTest, EachFieldWaitsOnceWithItsLastValue) {
  Bench b;
  for (size_t i = 0; i < kBurst; ++i) b.Change(PlayerField::Name, "spent");
  b.sent.clear();
  for (int i = 0; i < 1000; ++i) {
    b.Change(PlayerField::ModelName, "model " + std::to_string(i));
    b.Change(PlayerField::Name, "name " + std::to_string(i));
  }
  EXPECT_TRUE(b.sent.empty());
  EXPECT_EQ(b.changes.Waiting(), 2u);
  b.Frame(20ms);  // one token
  EXPECT_EQ(b.sent, (Sent{{PlayerField::ModelName, "model 999"}}));
  b.Frame(20ms);
  EXPECT_EQ(b.sent, (Sent{{PlayerField::ModelName, "model 999"}, {PlayerField::Name, "name 999"}}));
  EXPECT_EQ(b.changes.Waiting(), 0u);
}

// The card's texts and its changes share the bounds: changes that spent them leave a text
// refused, and texts that spent them leave a change waiting until they refill.
TEST(AccountChangesTest, TextsAndChangesShareTheCardsBounds) {
  Bench b;
  for (size_t i = 0; i < kBurst; ++i) b.Change(PlayerField::Trip, "t" + std::to_string(i));
  EXPECT_EQ(b.sent.size(), kBurst);
  EXPECT_EQ(b.limiter.Admit(10), SendLimiter::Verdict::kTooFast);
  b.now += 1h;
  while (b.limiter.Admit(10) == SendLimiter::Verdict::kSend) {
  }
  b.Change(PlayerField::Trip, "after texts");
  EXPECT_EQ(b.sent.size(), kBurst);
  EXPECT_EQ(b.changes.Waiting(), 1u);
  b.Frame(20ms);
  EXPECT_EQ(b.sent.back().second, "after texts");
}

}  // namespace
