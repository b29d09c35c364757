#pragma once
// The frame codec. A frame is the message (header byte and body) with two optional layers,
// byte-stuffed and closed by 0x7E:
//   compression  0xF0, u16 length of the message, LZ4 block of the message
//                (only for bodies of 100 bytes or more, messages under 65,536 bytes, and when
//                the block is at least two bytes shorter than the message)
//   encryption   0xF1, AES-128-CFB of what is inside (the cipher stream runs on across frames)
#include <cstddef>
#include <string>
#include <string_view>

#include "network/command_header.h"

namespace network {

class Encrypter;

namespace Codec {

inline constexpr unsigned char kTerminator = 0x7E;
inline constexpr unsigned char kEscape = 0x7D;
inline constexpr unsigned char kCompressed = 0xF0;
inline constexpr unsigned char kEncrypted = 0xF1;
// Bodies shorter than this are never compressed.
inline constexpr std::size_t kCompressFrom = 100;
// Messages this long or longer are never compressed (the length field has 16 bits).
inline constexpr std::size_t kCompressBelow = 65536;

// The longest frame that a body of `body_bytes` can become: the header byte, a compression layer
// that may add one byte (a block two bytes shorter than the message still gets its three head
// bytes), the encryption marker, every byte stuffed into two, and the terminator.
constexpr std::size_t WorstFrameSize(std::size_t body_bytes) { return 2 * (body_bytes + 3) + 1; }

// The whole frame of one message, terminator included. With an encrypter the encryption layer
// is added and its encryption stream moves on by the length of what it covers. A header whose
// low byte is 0xF0 or 0xF1 raises std::invalid_argument: no peer could tell it from a layer.
std::string Encode(CommandHeader header, std::string_view body, Encrypter* encrypter);

struct Decoded {
  int header = 0;         // the header byte
  std::string body;
  bool encrypted = false;  // the piece carried the encryption layer
};

// One piece between two terminators (terminator not included). An encryption layer is
// decrypted with the decryption stream of `encrypter` whatever the session's state.
// Throws MalformedCommand ("Too short data", or a damaged LZ4 block) for a piece that is to be
// dropped; the decryption stream has then already consumed its bytes.
Decoded Decode(std::string_view piece, Encrypter& encrypter);

}  // namespace Codec
}  // namespace network
