#pragma once
// The watch on the client that started this server: every few seconds it tests whether the
// client's presence object still exists and, once it is gone, calls the stop function once.
// Destroying the watch wakes and joins its thread, so nothing of it runs after its owner is gone.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class ClientWatch {
 public:
  static constexpr std::chrono::seconds kInterval{4};

  ClientWatch(std::string presence_name, std::function<void()> on_client_gone,
              std::chrono::milliseconds interval = kInterval);
  ~ClientWatch();
  ClientWatch(const ClientWatch&) = delete;
  ClientWatch& operator=(const ClientWatch&) = delete;

 private:
  void WatchClientProcess();

  const std::string presence_name_;
  const std::function<void()> on_client_gone_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;  // last: starts once everything above is set
};
