#include "network/framing.h"

#include <lz4.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace network::framing {

namespace {

constexpr unsigned char kTerminator = 0x7E;
constexpr unsigned char kEscape = 0x7D;

inline bool NeedsStuffing(unsigned char byte) {
  // 0x7D and 0x7E, the only two bytes that are stuffed.
  return static_cast<unsigned char>(byte - kEscape) < 2;
}

// True when one of the eight bytes is 0x7D or 0x7E: its XOR with that pattern has a zero byte.
inline bool HasStuffed(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::uint64_t a = word ^ (kOnes * kEscape);
  const std::uint64_t b = word ^ (kOnes * kTerminator);
  return ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kHighs) != 0;
}

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at `p` that is 0x7D or 0x7E.
inline int StuffedMask16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i escapes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kEscape)));
  const __m128i terminators = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kTerminator)));
  return _mm_movemask_epi8(_mm_or_si128(escapes, terminators));
}
#endif

// Stuffs one byte without a branch; writes two bytes, so `out` needs one byte of room beyond
// the stuffed result.
inline char* StuffByte(char c, char* out) {
  const bool stuffed = NeedsStuffing(static_cast<unsigned char>(c));
  out[0] = stuffed ? static_cast<char>(kEscape) : c;
  out[1] = static_cast<char>(c ^ 0x20);
  return out + 1 + stuffed;
}

std::size_t CountStuffed(std::string_view bytes) {
  std::size_t count = 0;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) count += static_cast<std::size_t>(__builtin_popcount(StuffedMask16(p)));
#endif
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (!HasStuffed(word)) continue;
    for (int i = 0; i < 8; ++i) count += NeedsStuffing(static_cast<unsigned char>(p[i]));
  }
  for (; p < end; ++p) count += NeedsStuffing(static_cast<unsigned char>(*p));
  return count;
}

// Writes the stuffed bytes to `out`, which has room for them and one byte more; returns the
// end of the stuffed bytes. Sixteen or eight bytes at a time while none of them is stuffed.
char* StuffInto(std::string_view bytes, char* out) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    if (StuffedMask16(p) == 0) {
      std::memcpy(out, p, 16);
      out += 16;
      continue;
    }
    for (int i = 0; i < 16; ++i) out = StuffByte(p[i], out);
  }
#endif
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (!HasStuffed(word)) {
      std::memcpy(out, &word, 8);
      out += 8;
      continue;
    }
    for (int i = 0; i < 8; ++i) out = StuffByte(p[i], out);
  }
  for (; p < end; ++p) out = StuffByte(*p, out);
  return out;
}

std::string Stuff(std::string_view bytes, bool terminate) {
  // Small frames: one pass into room for the worst case; large ones are counted first, so
  // that their buffer is exactly as long as the frame.
  constexpr std::size_t kWorstCaseUpTo = 2048;
  const std::size_t size = bytes.size() <= kWorstCaseUpTo
                               ? 2 * bytes.size() + (terminate ? 1 : 0)
                               : bytes.size() + CountStuffed(bytes) + (terminate ? 1 : 0);
  std::string out;
  out.resize(size + 1);
  char* end = StuffInto(bytes, out.data());
  if (terminate) *end++ = static_cast<char>(kTerminator);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

}  // namespace

std::string Escape(std::string_view bytes) { return Stuff(bytes, false); }

std::string MakeFrame(std::string_view bytes) { return Stuff(bytes, true); }

std::string Unescape(std::string_view bytes) {
  std::string out;
  out.resize(bytes.size());
  out.resize(UnescapeInto(bytes, out.data()));
  return out;
}

std::size_t UnescapeInto(std::string_view bytes, char* out) {
  char* o = out;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const void* hit = std::memchr(p, kEscape, static_cast<std::size_t>(end - p));
    const char* q = hit ? static_cast<const char*>(hit) : end;
    std::memcpy(o, p, static_cast<std::size_t>(q - p));
    o += q - p;
    if (q == end) break;
    if (q + 1 < end) *o++ = static_cast<char>(q[1] ^ 0x20);  // a 0x7D at the very end is dropped
    p = q + 2;
  }
  return static_cast<std::size_t>(o - out);
}

std::string Compress(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    throw std::length_error("LZ4 input too large");
  }
  const int size = static_cast<int>(bytes.size());
  std::string out;
  out.resize(bytes.size() + bytes.size() / 255 + 16);
  const int written = LZ4_compress_default(bytes.data(), out.data(), size, static_cast<int>(out.size()));
  if (written <= 0) throw std::runtime_error("LZ4 compression failed");
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string Decompress(std::string_view block, std::size_t size) {
  std::string out;
  int result = -1;
  if (block.size() <= INT_MAX && size <= INT_MAX) {
    out.resize(size);
    result = LZ4_decompress_safe(block.data(), out.data(), static_cast<int>(block.size()),
                                 static_cast<int>(size));
  }
  if (result < 0 || static_cast<std::size_t>(result) != size) {
    throw MalformedCommand("Broken LZ4 block: " + std::to_string(block.size()) +
                           " bytes do not decompress into " + std::to_string(size) + " bytes");
  }
  return out;
}

}  // namespace network::framing
