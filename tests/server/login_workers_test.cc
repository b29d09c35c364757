#include "server/login_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>


namespace {

// Jobs run on the workers, not on the caller's thread; while the workers are busy, at most
// kMaxQueued jobs wait and the next is refused; the ones queued all run, also when the workers
// end.
TEST(LoginWorkersTest, QueueIsBoundedAndQueuedJobsRun) {
  std::atomic<int> ran{0};
  std::unique_ptr<std::latch> busy;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  size_t threads = 0;
  {
    LoginWorkers workers;
    threads = workers.Threads();
    busy = std::make_unique<std::latch>(static_cast<std::ptrdiff_t>(threads));
    ASSERT_GE(workers.Threads(), 1u);
    ASSERT_LE(workers.Threads(), LoginWorkers::kMaxThreads);
    for (size_t i = 0; i < workers.Threads(); ++i) {
      ASSERT_TRUE(workers.Submit([&] {
        busy->count_down();
        released.wait();
        ++ran;
      }));
    }
    busy->wait();  // every worker holds a job: what follows waits in the queue
    for (size_t i = 0; i < LoginWorkers::kMaxQueued; ++i) {
      EXPECT_TRUE(workers.Submit([&] {
        if (std::this_thread::get_id() == caller) on_caller = true;
        ++ran;
      })) << i;
    }
    EXPECT_FALSE(workers.Submit([&] { ran += 1000; }));
    release.set_value();
  }
  EXPECT_EQ(ran.load(), static_cast<int>(LoginWorkers::kMaxQueued + threads));
  EXPECT_FALSE(on_caller);
}

}  // namespace
