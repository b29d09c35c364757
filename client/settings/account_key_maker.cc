/*
 * Hands out account key pairs from the maker set for tests when there is one, otherwise from a new
 * key-making network::Encrypter, with the installed maker guarded by one mutex.
 */
#include "client/settings/account_key_maker.h"

#include <mutex>
#include <utility>

#include "network/encrypter.h"

namespace {

std::mutex maker_mutex;
std::function<DerKeyPair()> maker;

}  // namespace

DerKeyPair MakeAccountKeyPair() {
  std::function<DerKeyPair()> installed;
  {
    std::lock_guard lock(maker_mutex);
    // The maker is copied under the lock and called outside it, so a slow maker never blocks
    // installing another.
    installed = maker;
  }
  if (installed) return installed();
  const network::Encrypter encrypter(network::Encrypter::kNewKeyPair);
  return {encrypter.GetPublicKey(), encrypter.GetPrivateKey()};
}

void SetAccountKeyPairMakerForTesting(std::function<DerKeyPair()> new_maker) {
  std::lock_guard lock(maker_mutex);
  maker = std::move(new_maker);
}
