#include "server/relay_budgets.h"

#include <algorithm>
#include <iterator>

namespace {

// Full buckets are looked for no more often than this.
constexpr auto kSweepInterval = std::chrono::seconds(1);

template <class Map>
void EraseFull(Map& map, RelayBudgets::Clock::time_point now) {
  for (auto it = map.begin(); it != map.end();) it = it->second.Full(now) ? map.erase(it) : std::next(it);
}

}  // namespace

RelayBudgets::RelayBudgets(double burst, double per_second) : burst_(burst), per_second_(per_second) {}

RelayBudgets::Clock::duration RelayBudgets::Charge(const std::string& address, std::uint32_t key, double cost,
                                                   Clock::time_point now) {
  Sweep(now);
  const TokenBucket fresh(burst_, per_second_, now);
  Clock::duration wait = addresses_.try_emplace(address, fresh).first->second.Charge(cost, now);
  if (key != 0) wait = std::max(wait, keys_.try_emplace(key, fresh).first->second.Charge(cost, now));
  return wait;
}

void RelayBudgets::Sweep(Clock::time_point now) {
  if (now - swept_ < kSweepInterval) return;
  swept_ = now;
  EraseFull(addresses_, now);
  EraseFull(keys_, now);
}
