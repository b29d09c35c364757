#pragma once
// The feeders' RSA key pairs, one account each: kept in a cache file under the build folder and
// reused from run to run; whatever the file lacks is made at start (3072-bit keys, in parallel)
// and the file rewritten. Main thread of the bench.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/server/client_keys.h"

struct BenchKeys {
  std::vector<ClientKey> keys;
  size_t made = 0;           // how many this run made
  double made_seconds = 0;   // wall time of the making
};

// At least `count` key pairs with distinct public keys. Throws when the file cannot be written.
BenchKeys LoadOrMakeKeys(const std::string& path, size_t count);
