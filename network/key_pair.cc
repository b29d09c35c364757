/*
 * Makes a fresh RSA key pair with Encrypter's size and exponent, signs data with RSA-PSS over
 * SHA-1 using the private key, and exports both keys as DER.
 */
#include "network/key_pair.h"

#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/sha.h>

#include "network/der.h"
#include "network/encrypter.h"

namespace network {

KeyPair::KeyPair() {
  CryptoPP::AutoSeededRandomPool rng;
  private_key_.Initialize(rng, Encrypter::kRsaBits, Encrypter::kRsaExponent);
  public_key_ = CryptoPP::RSA::PublicKey(private_key_);
}

std::string KeyPair::Sign(std::string_view data) const {
  CryptoPP::RSASS<CryptoPP::PSSR, CryptoPP::SHA1>::Signer signer(private_key_);
  CryptoPP::AutoSeededRandomPool rng;
  // The buffer is sized for the longest signature, then cut to the length SignMessage returns.
  std::string signature(signer.MaxSignatureLength(), '\0');
  const std::size_t length =
      signer.SignMessage(rng, reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(),
                         reinterpret_cast<CryptoPP::byte*>(signature.data()));
  signature.resize(length);
  return signature;
}

std::string KeyPair::GetPublicKey() const { return der::Encode(public_key_); }

std::string KeyPair::GetPrivateKey() const { return der::Encode(private_key_); }

}  // namespace network
