#pragma once
// MSZIP data as the compressed .x forms hold it: blocks of a u16 unpacked size, a u16 packed
// size, the signature "CK" and a raw deflate stream, each stream using the output before it (up
// to 32 KiB) as its dictionary. Each block unpacks to at most 32 KiB and packs to at most 32 KiB
// and a few bytes; sizes that say more, data that unpacks to another size than its block says and
// output beyond the caller's limit all fail before anything more is unpacked.
//
// Any thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/model/byte_reader.h"

namespace platform {

inline constexpr size_t kMsZipMaxBlock = 32768;
// Two stored deflate blocks of 32 KiB with their headers, and the signature.
inline constexpr size_t kMsZipMaxPackedBlock = kMsZipMaxBlock + 12 + 2;

// Unpacks the blocks from the reader's position to its end and appends them to out; returns the
// number of bytes appended, at most max_size. Throws ModelFormatError.
size_t InflateMsZip(ByteReader& in, size_t max_size, std::vector<uint8_t>& out);

}  // namespace platform
