#include "platform/image_size.h"

#include <SDL.h>

#include <cstring>

#include <boost/format.hpp>

namespace platform {
namespace {

// Reads n bytes at offset `at` from the start; false when the stream has fewer.
bool ReadAt(SDL_RWops* rw, Sint64 start, Sint64 at, void* out, size_t n) {
  if (SDL_RWseek(rw, start + at, RW_SEEK_SET) < 0) return false;
  return SDL_RWread(rw, out, 1, n) == n;
}

uint32_t Big16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Big32(const uint8_t* p) { return (Big16(p) << 16) | Big16(p + 2); }
uint32_t Little16(const uint8_t* p) { return (uint32_t{p[1]} << 8) | p[0]; }
uint32_t Little32(const uint8_t* p) { return (Little16(p + 2) << 16) | Little16(p); }

std::optional<ImageSize> PngSize(SDL_RWops* rw, Sint64 start) {
  // The signature, then the IHDR chunk: length, "IHDR", width, height (big-endian).
  uint8_t h[24];
  if (!ReadAt(rw, start, 0, h, sizeof h) || std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) != 0 ||
      std::memcmp(h + 12, "IHDR", 4) != 0) {
    return std::nullopt;
  }
  return ImageSize{Big32(h + 16), Big32(h + 20)};
}

std::optional<ImageSize> BmpSize(SDL_RWops* rw, Sint64 start) {
  uint8_t h[26];
  if (!ReadAt(rw, start, 0, h, sizeof h) || h[0] != 'B' || h[1] != 'M') return std::nullopt;
  if (Little32(h + 14) == 12) return ImageSize{Little16(h + 18), Little16(h + 20)};  // OS/2 header
  // Width and height are signed; a negative height stores the rows from the top.
  const int64_t width = static_cast<int32_t>(Little32(h + 18));
  const int64_t height = static_cast<int32_t>(Little32(h + 22));
  return ImageSize{width < 0 ? -width : width, height < 0 ? -height : height};
}

std::optional<ImageSize> JpegSize(SDL_RWops* rw, Sint64 start) {
  uint8_t m[2];
  if (!ReadAt(rw, start, 0, m, 2) || m[0] != 0xFF || m[1] != 0xD8) return std::nullopt;
  // Segments up to the first frame header (SOF0 to SOF15 but DHT, JPG and DAC): each a marker
  // and a big-endian length that counts itself.
  Sint64 at = 2;
  while (true) {
    uint8_t s[4];
    if (!ReadAt(rw, start, at, s, 4) || s[0] != 0xFF) return std::nullopt;
    const uint8_t marker = s[1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image ends or data begins first
    const uint32_t length = Big16(s + 2);
    if (length < 2) return std::nullopt;
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      uint8_t f[5];  // precision, height, width
      if (length < 7 || !ReadAt(rw, start, at + 4, f, sizeof f)) return std::nullopt;
      return ImageSize{Big16(f + 3), Big16(f + 1)};
    }
    at += 2 + length;
  }
}

std::optional<ImageSize> TgaSize(SDL_RWops* rw, Sint64 start) {
  uint8_t h[18];
  if (!ReadAt(rw, start, 0, h, sizeof h)) return std::nullopt;
  return ImageSize{Little16(h + 12), Little16(h + 14)};
}

}  // namespace

std::optional<ImageSize> ReadImageSize(SDL_RWops* rw, const std::string& type) {
  const Sint64 start = SDL_RWtell(rw);
  if (start < 0) return std::nullopt;
  // The decoder takes a file named .tga as TGA whatever it holds, and detects the others.
  std::optional<ImageSize> size;
  if (type == "TGA") {
    size = TgaSize(rw, start);
  } else {
    size = PngSize(rw, start);
    if (!size) size = BmpSize(rw, start);
    if (!size) size = JpegSize(rw, start);
  }
  SDL_RWseek(rw, start, RW_SEEK_SET);
  return size;
}

std::string WhyImageRefused(SDL_RWops* rw, const std::string& type) {
  const std::optional<ImageSize> size = ReadImageSize(rw, type);
  if (!size) return "not a PNG, BMP, JPEG or TGA image";
  if (size->width > kMaxImageSide || size->height > kMaxImageSide ||
      size->width * size->height > kMaxImagePixels) {
    return (boost::format("%u x %u pixels is larger than %u on a side or %u in all") % size->width %
            size->height % kMaxImageSide % kMaxImagePixels)
        .str();
  }
  return {};
}

}  // namespace platform
