// The queue through which other threads hand work to the main thread.
#include "client/main_thread_queue.h"

#include "tests/support/count_occurrences.h"
#include "tests/support/logs.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MainThreadQueueTest, DrainRunsInOrderAndLeavesLaterPostsForTheNextDrain) {
  MainThreadQueue queue;
  std::vector<std::string> ran;
  queue.Post([&] { ran.push_back("a"); });
  queue.Post([&] {
    ran.push_back("b");
    queue.Post([&] { ran.push_back("posted while draining"); });
  });
  queue.Post([] { throw std::runtime_error("task fails"); });
  queue.Post([&] { ran.push_back("c"); });
  EXPECT_EQ(queue.Drain(), 4u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queue.Drain(), 1u);
  EXPECT_EQ(ran.back(), "posted while draining");
}

TEST(MainThreadQueueTest, BoundedAgainstAFloodFromAnotherThread) {
  MainThreadQueue queue;
  int refused = 0;
  std::thread poster([&] {
    for (size_t i = 0; i < MainThreadQueue::kMaxTasks + 100; ++i) {
      if (!queue.Post([] {})) ++refused;
    }
  });
  poster.join();
  EXPECT_EQ(queue.Size(), MainThreadQueue::kMaxTasks);
  EXPECT_EQ(refused, 100);
  queue.Clear();
  EXPECT_EQ(queue.Size(), 0u);
  // Off the main thread RunOrPost queues.
  bool ran = false;
  std::thread([&] { queue.RunOrPost([&] { ran = true; }); }).join();
  EXPECT_FALSE(ran);
  queue.Drain();
  EXPECT_TRUE(ran);
}

// A share's flood fails only its own posts: the others' tasks still go in, and once its tasks
// have been drained it posts again.
TEST(MainThreadQueueTest, AShareHoldsItsOwnBoundWithinTheQueue) {
  MainThreadQueue queue;
  auto flood = std::make_shared<MainThreadQueue::Share>("Card flood");
  auto calm = std::make_shared<MainThreadQueue::Share>("Card calm");
  int refused = 0;
  std::thread([&] {
    for (size_t i = 0; i < MainThreadQueue::kMaxTasksPerShare + 100; ++i) {
      if (!queue.Post([] {}, flood)) ++refused;
    }
  }).join();
  EXPECT_EQ(refused, 100);
  EXPECT_EQ(queue.Waiting(flood), MainThreadQueue::kMaxTasksPerShare);
  bool calm_ran = false;
  EXPECT_TRUE(queue.Post([&] { calm_ran = true; }, calm));
  EXPECT_TRUE(queue.Post([] {}));
  // A keyed task of the full share replaces its own waiting one.
  EXPECT_TRUE(queue.PostLatest("k", [] {}, calm));
  EXPECT_TRUE(queue.PostLatest("k", [] {}, calm));
  EXPECT_EQ(queue.Waiting(calm), 2u);
  EXPECT_EQ(queue.Drain(), MainThreadQueue::kMaxTasksPerShare + 3);
  EXPECT_TRUE(calm_ran);
  EXPECT_EQ(queue.Waiting(flood), 0u);
  EXPECT_TRUE(queue.Post([] {}, flood));
  queue.Clear();
  EXPECT_EQ(queue.Waiting(flood), 0u);
}

// A flood that goes on frame after frame (its tasks drained every frame) logs its line once, not
// once a frame: the next comes only after its tasks were drained and a second has passed.
TEST(MainThreadQueueTest, AShareFloodingFrameAfterFrameLogsOneLine) {
  MainThreadQueue queue;
  auto flood = std::make_shared<MainThreadQueue::Share>("Card frame flood");
  const std::string line = "Card frame flood has 256 tasks waiting for the main thread";
  const size_t before = CountOccurrences(LogText(), line);
  const auto fill = [&] {
    std::thread([&] {
      for (size_t i = 0; i < MainThreadQueue::kMaxTasksPerShare + 10; ++i) queue.Post([] {}, flood);
    }).join();
  };
  for (int frame = 0; frame < 30; ++frame) {
    fill();
    queue.Drain();
  }
  EXPECT_EQ(CountOccurrences(LogText(), line), before + 1);
}

TEST(MainThreadQueueTest, OnlyTheLastTaskOfAKeyRunsInThePlaceOfThatLastPost) {
  MainThreadQueue queue;
  static constexpr char kModel[] = "model";
  static constexpr char kOther[] = "other";
  std::vector<std::string> ran;
  auto task = [&](std::string name) { return [&ran, name] { ran.push_back(name); }; };
  queue.PostLatest(kModel, task("model 1"));
  queue.Post(task("plain 1"));
  queue.PostLatest(kOther, task("other 1"));
  std::thread([&] {
    for (size_t i = 2; i <= MainThreadQueue::kMaxTasks + 10; ++i) {
      EXPECT_TRUE(queue.PostLatest(kModel, task("model " + std::to_string(i))));
    }
    // Off the main thread the keyed RunOrPost queues the same way.
    queue.RunOrPostLatest(kOther, task("other 2"));
  }).join();
  queue.Post(task("plain 2"));
  EXPECT_EQ(queue.Size(), 4u);
  EXPECT_EQ(queue.Drain(), 4u);
  const std::string last_model = "model " + std::to_string(MainThreadQueue::kMaxTasks + 10);
  EXPECT_EQ(ran, (std::vector<std::string>{"plain 1", last_model, "other 2", "plain 2"}));
  // Once drained, the key starts over.
  ran.clear();
  queue.PostLatest(kModel, task("model again"));
  EXPECT_EQ(queue.Drain(), 1u);
  EXPECT_EQ(ran, std::vector<std::string>{"model again"});
}

}  // namespace
