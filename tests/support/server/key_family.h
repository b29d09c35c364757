#pragma once
// Client key pairs that share one 2048-bit modulus and differ in their public exponent: as many
// accounts as a test or benchmark wants, each made in microseconds (a fresh key takes a second).
//
// Threads: any (At reads only).
#include <cryptopp/integer.h>

#include <cstddef>

#include "tests/support/server/client_keys.h"

class KeyFamily {
 public:
  KeyFamily();
  // The key of index `index` (up to 16 million; its public exponent stays within 32 bits).
  ClientKey At(size_t index) const;

 private:
  CryptoPP::Integer p_, q_;
};
