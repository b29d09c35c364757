#pragma once
// What the cards' scripts share with the main thread, kept apart from the card manager so that
// no script thread ever holds the manager itself (a timer thread that held the last reference
// would destroy the cards, its own among them): the queue of effects that the main thread
// carries out, and the copies of main-thread state that script threads read.
//
// Threads: RunOnMainThread, GetOwnModelName and GetMousePosition from any thread; Publish* and
// the queue's Drain on the main thread.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "client/main_thread_queue.h"
#include "platform/window.h"

class CardSharedState {
 public:
  // At once on the main thread, at the main thread's next drain otherwise.
  void RunOnMainThread(MainThreadQueue::Task task,
                       const std::shared_ptr<MainThreadQueue::Share>& share = nullptr) {
    queue_.RunOrPost(std::move(task), share);
  }
  MainThreadQueue& queue() { return queue_; }

  void PublishOwnModelName(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    own_model_name_ = std::move(name);
  }
  std::optional<std::string> PublishedOwnModelName() const {
    std::lock_guard lock(mutex_);
    return own_model_name_;
  }
  void PublishMousePosition(int x, int y) {
    mouse_x_ = x;
    mouse_y_ = y;
  }
  void PublishedMousePosition(int* x, int* y) const {
    *x = mouse_x_;
    *y = mouse_y_;
  }

 private:
  MainThreadQueue queue_;
  mutable std::mutex mutex_;  // leaf lock
  std::optional<std::string> own_model_name_;
  std::atomic<int> mouse_x_{0};
  std::atomic<int> mouse_y_{0};
};
