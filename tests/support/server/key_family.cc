#include "tests/support/server/key_family.h"

#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "network/der.h"

KeyFamily::KeyFamily() {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::InvertibleRSAFunction made;
  made.Initialize(rng, 2048, 17);
  p_ = made.GetPrime1();
  q_ = made.GetPrime2();
}

ClientKey KeyFamily::At(size_t index) const {
  const CryptoPP::Integer phi = (p_ - 1) * (q_ - 1);
  // Each index has 128 odd exponents of its own; one of them has an inverse but for odds of
  // about 1 in 10^20.
  CryptoPP::Integer e(65537 + 256 * static_cast<long>(index));
  while (CryptoPP::GCD(e, phi) != 1) e += 2;
  const CryptoPP::Integer d = e.InverseMod(phi);
  CryptoPP::InvertibleRSAFunction key;
  key.Initialize(p_ * q_, e, d, p_, q_, d % (p_ - 1), d % (q_ - 1), q_.InverseMod(p_));
  return {network::der::Encode(CryptoPP::RSA::PublicKey(key)), network::der::Encode(CryptoPP::RSA::PrivateKey(key))};
}
