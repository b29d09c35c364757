/*
 * Mirrors the AES-CFB keystream of one direction by keeping the last whole ciphertext block as the
 * feedback register and the ciphertext of the block in progress. Restart sets key and IV, Follow
 * advances over ciphertext that was sent, and LettersWithoutStuffing simulates the encryption on
 * copies of that state to pick plaintext bytes. Follow must see every sent ciphertext byte in
 * order, or the chosen letters no longer match the real stream.
 */
#include "tests/support/server/stream_shadow.h"

#include "network/codec.h"

namespace {

bool Stuffed(unsigned char byte) {
  return byte == network::Codec::kTerminator || byte == network::Codec::kEscape;
}

}  // namespace

void StreamShadow::Restart(std::string_view key_and_iv) {
  // Expects at least 32 bytes: the first 16 are the AES key and the next 16 are the IV, which
  // becomes the first feedback register.
  aes_.SetKey(reinterpret_cast<const CryptoPP::byte*>(key_and_iv.data()), 16);
  register_.assign(key_and_iv.substr(16, 16));
  block_.clear();
}

void StreamShadow::Follow(std::string_view ciphertext) {
  for (const char c : ciphertext) {
    block_ += c;
    if (block_.size() == 16) {
      register_ = block_;
      block_.clear();
    }
  }
}

std::string StreamShadow::LettersWithoutStuffing(std::string_view fixed_head, std::size_t size,
                                                 std::string_view fixed_tail) const {
  std::string reg = register_;
  std::string block = block_;
  CryptoPP::byte key_stream[16];
  aes_.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(reg.data()), key_stream);
  std::string plain;
  plain.reserve(size);
  // Assumes size is at least head plus tail; positions from letters_end on take the tail.
  const std::size_t letters_end = size - fixed_tail.size();
  for (std::size_t i = 0; i < size; ++i) {
    // The keystream block is E(register), computed once per block, so the byte for this position
    // is the one at the current offset within the block.
    const unsigned char k = key_stream[block.size()];
    unsigned char p = 0;
    if (i < fixed_head.size()) {
      p = static_cast<unsigned char>(fixed_head[i]);
    } else if (i >= letters_end) {
      p = static_cast<unsigned char>(fixed_tail[i - letters_end]);
    } else {
      p = 'a';
      while (Stuffed(static_cast<unsigned char>(p ^ k))) ++p;
    }
    plain += static_cast<char>(p);
    block += static_cast<char>(p ^ k);
    if (block.size() == 16) {
      // In CFB-128 the finished ciphertext block is the next register, so the keystream for the
      // following block is recomputed here.
      reg = block;
      block.clear();
      aes_.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(reg.data()), key_stream);
    }
  }
  return plain;
}
