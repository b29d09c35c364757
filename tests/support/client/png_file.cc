/*
 * Builds a PNG by hand: the signature, an IHDR chunk for 8-bit RGBA, one IDAT chunk holding the
 * zlib stream of every row, and an empty IEND. The same one-row buffer is fed to deflate once per
 * row, so memory stays at one row plus the packed output.
 */
#include "tests/support/client/png_file.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void Put32(std::string& out, uint32_t v) {
  // Big-endian, as PNG stores its lengths and sizes: 300 becomes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void Chunk(std::ofstream& file, const char* type, const std::string& data) {
  std::string chunk;
  Put32(chunk, static_cast<uint32_t>(data.size()));
  chunk += type;
  chunk += data;
  // The CRC covers the type and the data but not the four length bytes, hence the offset of 4.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
  Put32(chunk, static_cast<uint32_t>(crc));
  file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

}  // namespace

void WriteSolidPng(const std::filesystem::path& path, int width, int height, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot write " + path.string());
  file.write("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Put32(header, static_cast<uint32_t>(width));
  Put32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, filter 0, no interlace
  Chunk(file, "IHDR", header);

  std::vector<uint8_t> row(1 + static_cast<size_t>(width) * 4);
  row[0] = 0;  // no filter
  for (int x = 0; x < width; ++x) {
    row[1 + x * 4] = r;
    row[2 + x * 4] = g;
    row[3 + x * 4] = b;
    row[4 + x * 4] = a;
  }
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  std::string packed;
  std::vector<uint8_t> out(1 << 16);
  // The extra pass with y == height feeds no input and asks Z_FINISH to flush the end of the
  // stream.
  for (int y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int result = Z_OK;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate");
      packed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0 || (last && result != Z_STREAM_END));
  }
  deflateEnd(&z);
  Chunk(file, "IDAT", packed);
  Chunk(file, "IEND", "");
  if (!file) throw std::runtime_error("cannot write " + path.string());
}
