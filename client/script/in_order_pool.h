#pragma once
// Makes a run of items on a few threads of its own, ahead of a caller that takes them one by one
// in their order: item i is made by make(i) on one of the pool's threads, and Take hands over
// item 0, then 1, and so on, each once it is made. At most `ahead` items are made or being made
// and not taken yet (the one the caller waits for among them), so what the made items hold stays
// bounded however long the run is. What make throws is thrown again by the Take of its item.
//
// Threads: one caller thread takes; the pool's threads run make. The destructor stops the pool:
// no further item is started, the ones being made are waited for, and those not taken are
// destroyed on the destructor's thread.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

template <class T>
class InOrderPool {
 public:
  using Make = std::function<T(size_t index)>;

  InOrderPool(size_t count, size_t threads, size_t ahead, Make make)
      : count_(count), ahead_(std::max<size_t>(ahead, 1)), make_(std::move(make)) {
    threads = std::min(std::max<size_t>(threads, 1), count);
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (...) {
        // Fewer threads make the same items; without any there is no pool.
        if (threads_.empty()) throw;
        break;
      }
    }
  }

  ~InOrderPool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    made_.clear();
  }

  InOrderPool(const InOrderPool&) = delete;
  InOrderPool& operator=(const InOrderPool&) = delete;

  // The next item in order, once it is made. Only while items are left (count of them).
  T Take() {
    std::unique_lock lock(mutex_);
    const size_t index = taken_;
    changed_.wait(lock, [&] { return made_.count(index) != 0; });
    auto node = made_.extract(index);
    ++taken_;
    lock.unlock();
    changed_.notify_all();
    if (node.mapped().error) std::rethrow_exception(node.mapped().error);
    return std::move(node.mapped().item);
  }

 private:
  struct Made {
    T item{};
    std::exception_ptr error;
  };

  void Work() {
    for (;;) {
      size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || next_ >= count_ || next_ < taken_ + ahead_; });
        if (stopping_ || next_ >= count_) return;
        index = next_++;
      }
      Made made;
      try {
        made.item = make_(index);
      } catch (...) {
        made.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        made_.emplace(index, std::move(made));
      }
      changed_.notify_all();
    }
  }

  const size_t count_;
  const size_t ahead_;
  const Make make_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: the next item to start, the items taken, the stop; the items made and not taken.
  size_t next_ = 0;
  size_t taken_ = 0;
  bool stopping_ = false;
  std::map<size_t, Made> made_;
  std::vector<std::thread> threads_;
};
