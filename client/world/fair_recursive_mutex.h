#pragma once
// A recursive mutex that hands itself out in the order of asking: a thread that unlocks and at
// once locks again (a script that rebuilds the model database in a loop) queues behind the
// threads that were already waiting (the main thread's model loads), so none of them waits for
// more than the holds before its own. std::recursive_mutex promises no order, and a thread that
// relocks at once can keep it from a waiting one for as long as it likes.
//
// Threads: any; lock and unlock on the same thread, as for any mutex. Meets Lockable, so
// std::lock_guard and std::unique_lock take it.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class FairRecursiveMutex {
 public:
  FairRecursiveMutex() = default;
  FairRecursiveMutex(const FairRecursiveMutex&) = delete;
  FairRecursiveMutex& operator=(const FairRecursiveMutex&) = delete;

  // Waits behind every thread that asked before; at once for the thread that holds it.
  void lock();
  // Takes it only when it is free and nobody waits (or this thread holds it).
  bool try_lock();
  void unlock();
  // How many threads wait for it now.
  unsigned Waiting();

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;  // the ticket of the next thread to ask
  std::uint64_t serving_ = 0;      // the ticket whose thread may hold it now
  std::thread::id owner_;
  unsigned depth_ = 0;
};
