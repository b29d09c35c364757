#include "client/world/model_rebuilds.h"

#include <exception>
#include <utility>

#include "client/world/info_json_maker.h"
#include "client/world/model_database.h"
#include "common/logger.h"

ModelRebuilds& ModelRebuilds::Instance() {
  static ModelRebuilds rebuilds([] {
    std::lock_guard lock(ModelDatabase::GetLock());
    MakeInfoJsonFiles();
    ModelDatabase::Instance().Build();
  });
  return rebuilds;
}

ModelRebuilds::ModelRebuilds(std::function<void()> run) : run_(std::move(run)) {}

void ModelRebuilds::Rebuild() {
  std::unique_lock lock(mutex_);
  // The first rebuild that starts from now on.
  const std::uint64_t wanted = started_ + 1;
  ++waiting_;
  while (finished_ < wanted) {
    if (started_ != finished_) {  // one runs: it started before this call came, or is the one
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point allowed = last_start_ + kMinInterval;
    if (started_ > 0 && Clock::now() < allowed) {
      changed_.wait_until(lock, allowed);
      continue;
    }
    ++started_;
    last_start_ = Clock::now();
    lock.unlock();
    try {
      run_();
    } catch (const std::exception& error) {
      Logger::Error("A rebuild of the model database failed: %s", EscapeLogText(error.what()));
    }
    lock.lock();
    ++finished_;
    changed_.notify_all();
  }
  --waiting_;
}

std::uint64_t ModelRebuilds::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

std::uint64_t ModelRebuilds::Count() const {
  std::lock_guard lock(mutex_);
  return finished_;
}
