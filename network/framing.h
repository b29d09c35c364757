#pragma once
// The frame around a command's bytes: byte stuffing with its terminator, and LZ4 blocks.
// The body inside a frame is laid out by network/serializer.h.
#include <cstddef>
#include <string>
#include <string_view>

#include "network/malformed_command.h"

namespace network::framing {

// Byte stuffing: every 0x7E and 0x7D becomes 0x7D, byte ^ 0x20.
std::string Escape(std::string_view bytes);
// Escape and the terminator 0x7E.
std::string MakeFrame(std::string_view bytes);
// The inverse of Escape: a 0x7D is dropped and the byte after it taken ^ 0x20; a 0x7D as the
// last byte is dropped.
std::string Unescape(std::string_view bytes);
// Unescape into `out`, which has room for bytes.size() bytes; returns the unstuffed length.
std::size_t UnescapeInto(std::string_view bytes, char* out);

// One LZ4 block of `bytes`, made into a buffer of n + n / 255 + 16 bytes.
std::string Compress(std::string_view bytes);
// The LZ4 block decompressed into exactly `size` bytes. Throws MalformedCommand when the block
// is damaged, reads past its end or does not give exactly `size` bytes.
std::string Decompress(std::string_view block, std::size_t size);

}  // namespace network::framing
