// Makes RSA key pairs for the test clients: make_client_keys <file> <count>.
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "network/encrypter.h"
#include "tests/support/server/client_keys.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_client_keys <file> <count>\n";
    return 2;
  }
  // A count that atoi cannot read gives 0, so no thread starts and an empty file is written.
  const int count = std::atoi(argv[2]);
  std::vector<ClientKey> keys(static_cast<size_t>(count));
  std::vector<std::thread> workers;
  for (int i = 0; i < count; ++i) {
    // One thread per key. Each writes only its own slot, so no lock is needed, and all are joined
    // before the file is written.
    workers.emplace_back([&keys, i] {
      const network::Encrypter maker(network::Encrypter::kNewKeyPair);
      keys[static_cast<size_t>(i)] = {maker.GetPublicKey(), maker.GetPrivateKey()};
    });
  }
  for (auto& worker : workers) worker.join();
  WriteClientKeys(argv[1], keys);
  return 0;
}
