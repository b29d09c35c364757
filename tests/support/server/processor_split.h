#pragma once
// Processors of their own for a server program and the harness that loads it, so that what the
// harness's clients do (their RSA work, their connections) takes nothing from the server's
// threads: the server gets one processor for its network thread and one for each login worker,
// the harness the rest, when the machine has enough for both.
#include <string>
#include <vector>

struct ProcessorSplit {
  std::vector<int> server;   // empty when the machine has too few to keep them apart
  std::vector<int> harness;  // every processor this process may use, when they are not kept apart
  // "0,1,2", for taskset's -c.
  static std::string List(const std::vector<int>& cpus);
};

// The processors this process may run on, split.
ProcessorSplit SplitProcessors();
// Puts the calling thread (and the threads it starts afterwards) on these processors.
void PinTo(const std::vector<int>& cpus);
// The command to put in front of the server program so that it runs on the split's processors
// (nothing when they are not kept apart).
std::vector<std::string> ServerWrapper(const ProcessorSplit& split);
