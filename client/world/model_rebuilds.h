#pragma once
// The rebuilds of the model database that cards ask for (Model.rebuild): the info.json maker
// over every model folder, then the build. Each one reads every folder and may write, so they
// are bounded for the whole client, whichever card asks: one runs at a time, and one starts no
// sooner than kMinInterval after the one before. A call returns once a rebuild that started
// after the call came has ended, so what the call's script reads next (Model.all) is the
// folders as they were when it asked; the calls that come while one runs all wait for the same
// next one. A card that rebuilds in a loop thus costs the disk at most one rebuild every
// kMinInterval, and waits that long in each call (within its time limit).
//
// Threads: any (the card's script threads); one lock and a condition for the schedule, and the
// model-database lock around each rebuild.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class ModelRebuilds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMinInterval{100};

  static ModelRebuilds& Instance();
  // The rebuild that `run` does (the info.json maker and the build, by default), for tests.
  explicit ModelRebuilds(std::function<void()> run);

  // Returns once a rebuild that started after this call came has ended.
  void Rebuild();
  // How many rebuilds have run.
  std::uint64_t Count() const;
  // How many calls wait for theirs.
  std::uint64_t Waiting() const;

 private:
  const std::function<void()> run_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t started_ = 0;
  std::uint64_t finished_ = 0;
  std::uint64_t waiting_ = 0;
  Clock::time_point last_start_{};
};
