#pragma once
// Follows one direction's AES-CFB stream (128-bit feedback) from the ciphertext it produced, so
// that a test can choose the plaintext of its next frame: letters whose ciphertext is no byte
// that framing stuffs (0x7D, 0x7E), which makes that frame as short as a frame of its size can be.
#include <cryptopp/aes.h>

#include <string>
#include <string_view>

class StreamShadow {
 public:
  // The stream restarts from this key (16 bytes) and IV (16 bytes).
  void Restart(std::string_view key_and_iv);
  // The stream moved on over this ciphertext.
  void Follow(std::string_view ciphertext);
  // The plaintext `fixed_head`, then letters up to `size` bytes in all, then `fixed_tail`, chosen
  // so that, encrypted from the stream's place now, no letter's ciphertext is stuffed. The
  // stream itself does not move.
  std::string LettersWithoutStuffing(std::string_view fixed_head, std::size_t size,
                                     std::string_view fixed_tail) const;

 private:
  CryptoPP::AES::Encryption aes_;
  std::string register_;  // the last whole ciphertext block (the IV at first)
  std::string block_;     // ciphertext of the block in progress
};
