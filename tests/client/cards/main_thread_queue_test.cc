// The queue through which other threads hand work to the main thread.
#include "client/main_thread_queue.h"

#include <gtest/gtest.h>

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

}  // namespace
