// The schedule of the model database's rebuilds: one at a time, starts at least the interval
// apart, and every call returns after a rebuild that started after it came.
#include "client/world/model_rebuilds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace {

using Clock = ModelRebuilds::Clock;

// A rebuild that records when it started and how many ran at once; the first one waits for
// `release` when `hold_first` is set.
struct Recorder {
  explicit Recorder(bool hold_first = false) : hold(hold_first) {}
  void operator()() {
    const int now = ++running;
    most = std::max(most.load(), now);
    {
      std::lock_guard lock(mutex);
      starts.push_back(Clock::now());
    }
    if (hold.exchange(false)) release.get_future().wait();
    --running;
  }
  std::atomic<bool> hold;
  std::promise<void> release;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::mutex mutex;
  std::vector<Clock::time_point> starts;
};

TEST(ModelRebuildsTest, EachCallRebuildsAndStartsAreTheIntervalApart) {
  Recorder recorder;
  ModelRebuilds rebuilds([&] { recorder(); });
  constexpr int kCalls = 6;
  for (int i = 0; i < kCalls; ++i) {
    const Clock::time_point called = Clock::now();
    rebuilds.Rebuild();
    ASSERT_EQ(rebuilds.Count(), static_cast<uint64_t>(i + 1));
    EXPECT_GE(recorder.starts.back(), called);
  }
  for (size_t i = 1; i < recorder.starts.size(); ++i) {
    EXPECT_GE(recorder.starts[i] - recorder.starts[i - 1], ModelRebuilds::kMinInterval) << "start " << i;
  }
}

// Eight calls that come while a rebuild runs all wait for the one after it: two rebuilds for
// nine calls, never two at once, and none of the eight returns before the second has ended.
TEST(ModelRebuildsTest, CallsThatComeWhileOneRunsShareTheNext) {
  Recorder recorder(true);
  ModelRebuilds rebuilds([&] { recorder(); });
  std::thread first([&] { rebuilds.Rebuild(); });
  ASSERT_TRUE(WaitUntil([&] { return recorder.running.load() == 1; }));
  std::atomic<int> returned{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      rebuilds.Rebuild();
      EXPECT_EQ(rebuilds.Count(), 2u);
      ++returned;
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return rebuilds.Waiting() == 9; }));
  // Nothing of theirs starts while the first runs.
  EXPECT_EQ(recorder.starts.size(), 1u);
  recorder.release.set_value();
  first.join();
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(returned.load(), 8);
  EXPECT_EQ(rebuilds.Count(), 2u);
  EXPECT_EQ(recorder.most.load(), 1);
}

}  // namespace
