#pragma once
// The cryptographic state of one connection: the AES-128 key and IV with one CFB stream for
// each direction (128-bit feedback), and the RSA keys (3072 bits, e = 17) used for the key
// exchange. Keys are exchanged as DER: public keys X.509 SubjectPublicKeyInfo, private keys
// PKCS#8 PrivateKeyInfo.
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/rsa.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace network {

class Encrypter {
 public:
  static constexpr std::size_t kKeySize = 16;
  static constexpr std::size_t kIvSize = 16;
  static constexpr unsigned int kRsaBits = 3072;
  static constexpr unsigned int kRsaExponent = 17;

  struct NewKeyPairTag {};
  static constexpr NewKeyPairTag kNewKeyPair{};

  // The session kind: a random key and IV, no RSA key.
  Encrypter();
  // The key-making kind: as above, and a fresh RSA key pair (slow).
  explicit Encrypter(NewKeyPairTag);
  Encrypter(const Encrypter&) = delete;
  Encrypter& operator=(const Encrypter&) = delete;

  // Runs the bytes through the encryption or decryption stream; same length out.
  std::string Encrypt(std::string_view bytes);
  std::string Decrypt(std::string_view bytes);
  // In place forms of the same streams.
  void Encrypt(unsigned char* bytes, std::size_t size);
  void Decrypt(unsigned char* bytes, std::size_t size);

  // DER of the keys: X.509 public, PKCS#8 private.
  std::string GetPublicKey() const;
  std::string GetPrivateKey() const;
  // Load a key from DER. Empty input keeps the key; malformed DER raises the library's
  // decoding error (CryptoPP::BERDecodeErr), a key that is not a usable RSA key
  // CryptoPP::CryptoMaterial::InvalidMaterial. A failed load keeps the old key.
  void SetPublicKey(std::string_view public_der);
  void SetPrivateKey(std::string_view private_der);

  // RSAES-OAEP-SHA1 under the public key: 384 bytes for a 3072-bit key. Raises for a message
  // longer than the key allows (342 bytes for 3072 bits).
  std::string PublicEncrypt(std::string_view message) const;
  // The message recovered with the private key. Raises for a ciphertext of the wrong length or
  // one that does not decode.
  std::string PrivateDecrypt(std::string_view ciphertext) const;

  // Decrypts the ciphertext and installs the common key it holds (InstallCommonKey). Raises,
  // keeping key, IV and both streams, when it does not decrypt or holds fewer than 32 bytes.
  void SetCommonKey(std::string_view ciphertext);
  // The first 16 bytes become the key, the next 16 the IV; both streams restart from them.
  // Raises std::invalid_argument for fewer than 32 bytes and changes nothing then.
  void InstallCommonKey(std::string_view key_and_iv);
  // Key (16 bytes) followed by IV (16 bytes).
  std::string GetCommonKey() const;
  // PublicEncrypt of GetCommonKey under the peer's public key.
  std::string GetEncryptedCommonKey() const;

  // SHA-512, 64 raw bytes.
  static std::string GetHash(std::string_view bytes);

  // True when the private key decrypts what the public key encrypted. Never raises.
  bool CheckKeyPair() const;

 private:
  void Rekey();

  std::string common_key_;
  std::string iv_;
  CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption encryption_;
  CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption decryption_;
  CryptoPP::RSA::PrivateKey private_key_;
  CryptoPP::RSA::PublicKey public_key_;
};

}  // namespace network
