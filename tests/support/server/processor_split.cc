/*
 * Reads the processors this process may use and divides them between a server and the harness,
 * then turns a split into an affinity for this process or a taskset prefix for the server.
 */
#include "tests/support/server/processor_split.h"

#include <sched.h>

#include "server/login_workers.h"

namespace {

std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // Ascending order, so the server gets the lowest-numbered allowed processors.
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace

std::string ProcessorSplit::List(const std::vector<int>& cpus) {
  std::string list;
  for (const int cpu : cpus) list += (list.empty() ? "" : ",") + std::to_string(cpu);
  return list;
}

ProcessorSplit SplitProcessors() {
  const std::vector<int> allowed = AllowedCpus();
  const auto server = static_cast<std::ptrdiff_t>(LoginWorkers::DefaultThreads() + 1);
  ProcessorSplit split;
  // The harness needs a few of its own too.
  if (static_cast<std::ptrdiff_t>(allowed.size()) >= server + 2) {
    split.server.assign(allowed.begin(), allowed.begin() + server);
    split.harness.assign(allowed.begin() + server, allowed.end());
  } else {
    split.harness = allowed;
  }
  return split;
}

void PinTo(const std::vector<int>& cpus) {
  // An empty list leaves the affinity as it was.
  if (cpus.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int cpu : cpus) CPU_SET(cpu, &set);
  ::sched_setaffinity(0, sizeof set, &set);
}

std::vector<std::string> ServerWrapper(const ProcessorSplit& split) {
  if (split.server.empty()) return {};
  return {"taskset", "-c", ProcessorSplit::List(split.server)};
}
