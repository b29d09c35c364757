#include "bench_keys.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "network/encrypter.h"

BenchKeys LoadOrMakeKeys(const std::string& path, size_t count) {
  BenchKeys result;
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) result.keys = ReadClientKeys(path);
  // A duplicate (a file edited by hand) would log two feeders into one account.
  std::set<std::string> seen;
  std::erase_if(result.keys, [&seen](const ClientKey& key) {
    return key.public_der.empty() || key.private_der.empty() || !seen.insert(key.public_der).second;
  });
  if (result.keys.size() >= count) return result;

  const size_t missing = count - result.keys.size();
  std::vector<ClientKey> made(missing);
  std::atomic<size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < missing; i = next++) {
        const network::Encrypter maker(network::Encrypter::kNewKeyPair);
        made[i] = {maker.GetPublicKey(), maker.GetPrivateKey()};
      }
    });
  }
  for (auto& thread : threads) thread.join();
  result.made_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.made = missing;
  result.keys.insert(result.keys.end(), made.begin(), made.end());

  // Written beside and renamed, so an interrupted run leaves the old cache whole.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string temporary = path + ".new";
  WriteClientKeys(temporary, result.keys);
  std::filesystem::permissions(temporary, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write);
  std::filesystem::rename(temporary, path);
  return result;
}
