/*
 * Wraps Crypto++ so that one object holds an AES-128 key and IV, with an encrypting and a
 * decrypting CFB stream that Rekey restarts together, plus RSA keys for the key exchange. The
 * common key travels as key followed by IV. It is encrypted with RSA-OAEP under the peer's public
 * key, and SetCommonKey decrypts and installs it on the other side, restarting both streams.
 */
#include "network/encrypter.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <stdexcept>

#include "network/der.h"

namespace network {

namespace {

// A view of the same bytes, not a copy; it is valid only while `text` is.
const CryptoPP::byte* Bytes(std::string_view text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

std::string RandomBytes(std::size_t size) {
  CryptoPP::AutoSeededRandomPool rng;
  std::string out(size, '\0');
  rng.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(out.data()), out.size());
  return out;
}

}  // namespace

// common_key_ and iv_ are declared before the streams, so Rekey sees them filled. Both streams
// therefore work before any key exchange, with a random key that no peer shares.
Encrypter::Encrypter() : common_key_(RandomBytes(kKeySize)), iv_(RandomBytes(kIvSize)) { Rekey(); }

// Delegates first so the AES state is set up too; the public key is derived from the new private
// key.
Encrypter::Encrypter(NewKeyPairTag) : Encrypter() {
  CryptoPP::AutoSeededRandomPool rng;
  private_key_.Initialize(rng, kRsaBits, kRsaExponent);
  public_key_ = CryptoPP::RSA::PublicKey(private_key_);
}

// Both streams restart from the same key and IV and forget the bytes they have already processed.
// A peer's decryption matches this side's encryption only while both have processed the same bytes
// since the same restart.
void Encrypter::Rekey() {
  encryption_.SetKeyWithIV(Bytes(common_key_), common_key_.size(), Bytes(iv_), iv_.size());
  decryption_.SetKeyWithIV(Bytes(common_key_), common_key_.size(), Bytes(iv_), iv_.size());
}

std::string Encrypter::Encrypt(std::string_view bytes) {
  std::string out(bytes);
  Encrypt(reinterpret_cast<unsigned char*>(out.data()), out.size());
  return out;
}

std::string Encrypter::Decrypt(std::string_view bytes) {
  std::string out(bytes);
  Decrypt(reinterpret_cast<unsigned char*>(out.data()), out.size());
  return out;
}

// A size of zero skips ProcessData, so the stream position stays where it was.
void Encrypter::Encrypt(unsigned char* bytes, std::size_t size) {
  if (size > 0) encryption_.ProcessData(bytes, bytes, size);
}

void Encrypter::Decrypt(unsigned char* bytes, std::size_t size) {
  if (size > 0) decryption_.ProcessData(bytes, bytes, size);
}

std::string Encrypter::GetPublicKey() const { return der::Encode(public_key_); }

std::string Encrypter::GetPrivateKey() const { return der::Encode(private_key_); }

void Encrypter::SetPublicKey(std::string_view public_der) { der::Decode(public_key_, public_der, "public key"); }

void Encrypter::SetPrivateKey(std::string_view private_der) { der::Decode(private_key_, private_der, "private key"); }

std::string Encrypter::PublicEncrypt(std::string_view message) const {
  // A default-constructed key has a zero modulus, so this catches an object that never loaded or
  // made a public key.
  if (public_key_.GetModulus().IsZero()) throw std::logic_error("Encrypter: no public key");
  CryptoPP::RSAES_OAEP_SHA_Encryptor encryptor(public_key_);
  // For 3072 bits with OAEP-SHA1 the limit is 384 - 2*20 - 2 = 342 bytes, so the 32-byte common
  // key fits.
  if (message.size() > encryptor.FixedMaxPlaintextLength()) {
    throw CryptoPP::InvalidArgument("Encrypter: a message of " + std::to_string(message.size()) +
                                    " bytes is longer than the key can carry (" +
                                    std::to_string(encryptor.FixedMaxPlaintextLength()) + ")");
  }
  CryptoPP::AutoSeededRandomPool rng;
  // The output length is the key's byte size, 384 for 3072 bits, whatever the message length.
  std::string out(encryptor.FixedCiphertextLength(), '\0');
  encryptor.Encrypt(rng, Bytes(message), message.size(), reinterpret_cast<CryptoPP::byte*>(out.data()));
  return out;
}

std::string Encrypter::PrivateDecrypt(std::string_view ciphertext) const {
  if (private_key_.GetModulus().IsZero()) throw std::logic_error("Encrypter: no private key");
  CryptoPP::RSAES_OAEP_SHA_Decryptor decryptor(private_key_);
  // Any length other than the key's byte size is refused before decryption is attempted.
  if (ciphertext.size() != decryptor.FixedCiphertextLength()) {
    throw CryptoPP::InvalidCiphertext("Encrypter: a ciphertext of " + std::to_string(ciphertext.size()) +
                                      " bytes, expected " +
                                      std::to_string(decryptor.FixedCiphertextLength()));
  }
  CryptoPP::AutoSeededRandomPool rng;
  // Sized for the longest possible message, then cut to the length the decoding reports.
  std::string out(decryptor.FixedMaxPlaintextLength(), '\0');
  const CryptoPP::DecodingResult result = decryptor.Decrypt(
      rng, Bytes(ciphertext), ciphertext.size(), reinterpret_cast<CryptoPP::byte*>(out.data()));
  if (!result.isValidCoding) throw CryptoPP::InvalidCiphertext("Encrypter: the ciphertext does not decode");
  out.resize(result.messageLength);
  return out;
}

// PrivateDecrypt throws before InstallCommonKey runs, so a failure changes neither key, IV nor
// streams.
void Encrypter::SetCommonKey(std::string_view ciphertext) { InstallCommonKey(PrivateDecrypt(ciphertext)); }

void Encrypter::InstallCommonKey(std::string_view key_and_iv) {
  // The text's 32 is kKeySize + kIvSize. Bytes beyond the first 32 are ignored.
  if (key_and_iv.size() < kKeySize + kIvSize) {
    throw std::invalid_argument("Encrypter: a common key of " + std::to_string(key_and_iv.size()) +
                                " bytes, expected 32");
  }
  common_key_.assign(key_and_iv.substr(0, kKeySize));
  iv_.assign(key_and_iv.substr(kKeySize, kIvSize));
  Rekey();
}

// Its layout matches what InstallCommonKey reads, so one side's GetCommonKey installs unchanged on
// the other.
std::string Encrypter::GetCommonKey() const { return common_key_ + iv_; }

std::string Encrypter::GetEncryptedCommonKey() const { return PublicEncrypt(GetCommonKey()); }

std::string Encrypter::GetHash(std::string_view bytes) {
  std::string digest(CryptoPP::SHA512::DIGESTSIZE, '\0');
  CryptoPP::SHA512().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()), Bytes(bytes),
                                     bytes.size());
  return digest;
}

bool Encrypter::CheckKeyPair() const {
  try {
    // A round trip of "test". Missing keys, mismatched keys and decoding errors all throw, and the
    // catch turns every one into false.
    return PrivateDecrypt(PublicEncrypt("test")) == "test";
  } catch (...) {
    return false;
  }
}

}  // namespace network
