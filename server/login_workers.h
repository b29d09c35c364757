#pragma once
// The threads that do a login's RSA work (the session key encrypted under the client's public
// key, and signed with the server's key: a few milliseconds a login), so that the network thread
// only hands the work over and sends the result, and logins use the machine's cores. A few
// threads (one fewer than the cores, at most kMaxThreads) take jobs from one queue of at most
// kMaxQueued; past it a job is refused at once. The queue holds well under a second of work, so
// a login waits little; more attempts than that at once are a flood, and refusing them costs
// nothing.
//
// Threads: Submit from any thread; jobs run on the workers; the destructor (any thread but a
// worker's) lets the jobs queued finish and joins the workers.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoginWorkers {
 public:
  static constexpr std::size_t kMaxThreads = 4;
  static constexpr std::size_t kMaxQueued = 64;

  LoginWorkers();
  ~LoginWorkers();
  LoginWorkers(const LoginWorkers&) = delete;
  LoginWorkers& operator=(const LoginWorkers&) = delete;

  // Queues the job; false, and nothing queued, when kMaxQueued jobs wait already.
  bool Submit(std::function<void()> job);
  std::size_t Threads() const { return threads_.size(); }
  // How many threads a LoginWorkers made now has: one fewer than the machine's cores (at least
  // one), at most kMaxThreads.
  static std::size_t DefaultThreads();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
