/*
 * Builds and reads the layers of one frame: the header byte and body, compressed with LZ4 when
 * that is worth it, then an encryption marker with everything after it encrypted, then framing.
 * Decode peels the same layers in reverse order, throwing MalformedCommand for frames too short
 * for the layers they claim. Both work in Scratch buffers so that a call allocates little beyond
 * its result.
 */
#include "network/codec.h"

#include <lz4.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "network/encrypter.h"
#include "network/framing.h"
#include "network/malformed_command.h"

namespace network::Codec {

namespace {

// Working memory of one encode or decode. Small buffers are kept per thread and reused, so a
// frame costs one allocation (its result); large ones live only for the call.
class Scratch {
 public:
  static constexpr std::size_t kKeep = 256 * 1024;

  unsigned char* Get(int slot, std::size_t size) {
    // Sizes above kKeep get the instance's own buffer, freed at the end of the call; smaller ones
    // reuse this thread's buffers, which only grow. A pointer stays good until the next Get of its
    // slot.
    std::vector<unsigned char>& buffer = size > kKeep ? own_[slot] : Kept()[slot];
    if (buffer.size() < size) buffer.resize(size);
    return buffer.data();
  }

 private:
  static std::array<std::vector<unsigned char>, 2>& Kept() {
    thread_local std::array<std::vector<unsigned char>, 2> kept;
    return kept;
  }
  std::array<std::vector<unsigned char>, 2> own_;
};

[[noreturn]] void TooShort() { throw MalformedCommand("Too short data"); }

}  // namespace

std::string Encode(CommandHeader header, std::string_view body, Encrypter* encrypter) {
  Scratch scratch;
  const std::size_t message_size = 1 + body.size();
  const std::size_t front = encrypter ? 1 : 0;  // room for the encryption marker
  const unsigned char header_byte = static_cast<unsigned char>(static_cast<int>(header) & 0xFF);
  // Decode reads these two values as layer markers, so a header equal to either would be misread.
  if (header_byte == kCompressed || header_byte == kEncrypted) {
    throw std::invalid_argument("Codec: header byte " + std::to_string(header_byte) + " marks a layer");
  }

  unsigned char* layered = nullptr;
  std::size_t layered_size = 0;
  // The message is header byte plus body; its size goes into two bytes, high byte first.
  if (body.size() >= kCompressFrom && message_size < kCompressBelow) {
    // Slot 1 holds the input and slot 0 the output, since LZ4 must not read and write the same
    // buffer.
    unsigned char* message = scratch.Get(1, message_size);
    message[0] = header_byte;
    std::memcpy(message + 1, body.data(), body.size());
    // LZ4's worst-case bound, so the block always fits: 1000 bytes get 1019.
    const std::size_t capacity = message_size + message_size / 255 + 16;
    layered = scratch.Get(0, front + 3 + capacity);
    const int block = LZ4_compress_default(reinterpret_cast<const char*>(message),
                                           reinterpret_cast<char*>(layered + front + 3),
                                           static_cast<int>(message_size), static_cast<int>(capacity));
    // The block is kept only when at least two bytes shorter than the message: 98 of 100 is kept,
    // 99 is not. Otherwise, or when LZ4 fails (0), the plain form is written over slot 0.
    if (block > 0 && static_cast<std::size_t>(block) + 1 < message_size) {
      layered[front] = kCompressed;
      layered[front + 1] = static_cast<unsigned char>(message_size >> 8);
      layered[front + 2] = static_cast<unsigned char>(message_size & 0xFF);
      layered_size = front + 3 + static_cast<std::size_t>(block);
    }
  }
  if (layered_size == 0) {
    layered = scratch.Get(0, front + message_size);
    layered[front] = header_byte;
    if (!body.empty()) std::memcpy(layered + front + 1, body.data(), body.size());
    layered_size = front + message_size;
  }
  if (encrypter) {
    // The byte kept free at the front becomes the marker; only the bytes after it are encrypted.
    layered[0] = kEncrypted;
    encrypter->Encrypt(layered + 1, layered_size - 1);
  }
  return framing::MakeFrame(std::string_view(reinterpret_cast<const char*>(layered), layered_size));
}

Decoded Decode(std::string_view piece, Encrypter& encrypter) {
  Scratch scratch;
  unsigned char* bytes = scratch.Get(0, piece.size());
  const std::size_t size = framing::UnescapeInto(piece, reinterpret_cast<char*>(bytes));
  // An empty frame has no header byte to read.
  if (size == 0) TooShort();

  Decoded decoded;
  std::size_t offset = 0;
  if (bytes[0] == kEncrypted) {
    // The marker needs at least one encrypted byte behind it, which also guarantees bytes[offset]
    // below exists.
    if (size < 2) TooShort();
    encrypter.Decrypt(bytes + 1, size - 1);
    decoded.encrypted = true;
    offset = 1;
  }
  if (bytes[offset] == kCompressed) {
    // Marker plus the two length bytes.
    if (size - offset < 3) TooShort();
    const std::size_t message_size = (std::size_t{bytes[offset + 1]} << 8) | bytes[offset + 2];
    const char* block = reinterpret_cast<const char*>(bytes + offset + 3);
    std::string message = framing::Decompress(std::string_view(block, size - offset - 3), message_size);
    // A message with no bytes has no header byte, so it is refused before message[0] is read.
    if (message.empty()) TooShort();
    decoded.header = static_cast<unsigned char>(message[0]);
    message.erase(0, 1);
    decoded.body = std::move(message);
  } else {
    decoded.header = bytes[offset];
    // The plain form has at least its header byte here, so size - offset - 1 never wraps.
    decoded.body.assign(reinterpret_cast<const char*>(bytes + offset + 1), size - offset - 1);
  }
  return decoded;
}

}  // namespace network::Codec
