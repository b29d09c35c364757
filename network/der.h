#pragma once
// DER export and import of Crypto++ RSA keys (X.509 public, PKCS#8 private), shared by the
// session keys and the program key pair.
#include <cryptopp/cryptlib.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>

#include <string>
#include <string_view>

namespace network::der {

template <class Key>
std::string Encode(const Key& key) {
  std::string out;
  CryptoPP::StringSink sink(out);
  key.DEREncode(sink);
  return out;
}

// Decodes into a fresh key, checks that it is a usable RSA key, and only then replaces `key`.
// Empty input keeps `key`. Malformed DER raises CryptoPP::BERDecodeErr, an unusable key
// CryptoPP::CryptoMaterial::InvalidMaterial.
template <class Key>
void Decode(Key& key, std::string_view der, const char* what) {
  if (der.empty()) return;
  Key decoded;
  CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(der.data()), der.size(), true);
  decoded.BERDecode(source);
  CryptoPP::AutoSeededRandomPool rng;
  if (!decoded.Validate(rng, 1)) {
    throw CryptoPP::CryptoMaterial::InvalidMaterial(std::string("the ") + what + " is not a valid RSA key");
  }
  key = decoded;
}

}  // namespace network::der
