#pragma once
// An RSA key pair of a program (3072 bits, e = 17), with the server's signature scheme.
#include <cryptopp/rsa.h>

#include <string>
#include <string_view>

namespace network {

class KeyPair {
 public:
  // A fresh key pair (slow: a few hundred milliseconds).
  KeyPair();

  // RSASS-PSSR (IEEE P1363a EMSR3) with SHA-1, MGF1-SHA-1, a fresh 20-byte salt and no hash
  // identifier; the whole input is the non-recoverable part. As long as the modulus: 384 bytes.
  std::string Sign(std::string_view data) const;

  // DER of the keys: X.509 public, PKCS#8 private.
  std::string GetPublicKey() const;
  std::string GetPrivateKey() const;

 private:
  CryptoPP::RSA::PrivateKey private_key_;
  CryptoPP::RSA::PublicKey public_key_;
};

}  // namespace network
