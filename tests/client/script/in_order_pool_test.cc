// The pool that makes the cards' engine instances ahead of the loader: items come out in their
// order whatever order the threads finish them in, no more than the look-ahead are made before
// the caller takes them, and an item that failed fails its own Take only.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "client/script/in_order_pool.h"

namespace {

TEST(InOrderPoolTest, ItemsComeInOrderWithinTheLookAheadAndAFailureStaysWithItsItem) {
  constexpr size_t kCount = 40;
  constexpr size_t kAhead = 5;
  std::atomic<size_t> taken{0};
  std::atomic<size_t> furthest{0};
  std::atomic<bool> beyond{false};
  InOrderPool<std::unique_ptr<std::string>> pool(kCount, 4, kAhead, [&](size_t index) {
    // Never more than the look-ahead past what the caller has taken (the item being handed
    // over counts as taken already).
    if (index >= taken.load() + 1 + kAhead) beyond = true;
    furthest = std::max(furthest.load(), index);
    // Later items are quicker, so the threads finish them out of order.
    std::this_thread::sleep_for(std::chrono::microseconds((index % 4) * 300));
    if (index % 7 == 3) throw std::runtime_error("item " + std::to_string(index) + " failed");
    return std::make_unique<std::string>("item " + std::to_string(index));
  });
  for (size_t i = 0; i < kCount; ++i) {
    if (i % 7 == 3) {
      try {
        pool.Take();
        ADD_FAILURE() << "item " << i << " should have failed";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "item " + std::to_string(i) + " failed");
      }
    } else {
      std::unique_ptr<std::string> item = pool.Take();
      ASSERT_TRUE(item);
      EXPECT_EQ(*item, "item " + std::to_string(i));
    }
    taken = i + 1;
    // A caller slower than the pool: unbounded, the threads would run far ahead of it.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  EXPECT_FALSE(beyond.load());
  EXPECT_EQ(furthest.load(), kCount - 1);
}

TEST(InOrderPoolTest, ThePoolGoesWithItemsNotTaken) {
  // The caller stops early (a card threw): the pool ends without waiting for items nobody takes,
  // and what it made is let go of.
  auto alive = std::make_shared<int>(0);
  std::atomic<size_t> made{0};
  {
    InOrderPool<std::shared_ptr<int>> pool(1000, 3, 4, [&](size_t) {
      ++made;
      return alive;
    });
    EXPECT_EQ(pool.Take(), alive);
  }
  EXPECT_LE(made.load(), 1 + 4u);
  EXPECT_EQ(alive.use_count(), 1);
}

}  // namespace
