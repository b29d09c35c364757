/*
 * Polls on its own thread whether the client's presence mapping still exists, once per interval,
 * and calls the stop function once when it is gone. The destructor sets quit_ under the lock and
 * notifies, so the wait ends at once and the thread is joined.
 */
#include "server/client_watch.h"

#include "common/logger.h"
#include "common/presence_mapping.h"

ClientWatch::ClientWatch(std::string presence_name, std::function<void()> on_client_gone,
                         std::chrono::milliseconds interval)
    : presence_name_(std::move(presence_name)),
      on_client_gone_(std::move(on_client_gone)),
      interval_(interval),
      thread_([this] { WatchClientProcess(); }) {}

ClientWatch::~ClientWatch() {
  {
    std::lock_guard guard(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ClientWatch::WatchClientProcess() {
  try {
    std::unique_lock lock(mutex_);
    // The wait returns false only when the interval passes with quit_ still false.
    while (!wake_.wait_for(lock, interval_, [this] { return quit_; })) {
      if (!presence::PresenceMappingExists(presence_name_)) {
        // Unlocked first so the destructor can still take mutex_ while the stop function runs.
        lock.unlock();
        on_client_gone_();
        return;
      }
    }
  } catch (const std::exception& e) {
    Logger::Error("Client watch: %s", e.what());
  }
}
