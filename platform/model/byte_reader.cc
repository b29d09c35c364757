/*
 * Reads the fields of a model or motion file image in order, moving one offset forward. Every read
 * first calls Need, so a short file stops with a ModelFormatError before any byte past the end is
 * touched. Fail puts the file kind, the offset and the image size into each error text. The
 * constructor rejects oversized images up front.
 */
#include "platform/model/byte_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <boost/format.hpp>

#include "common/unicode.h"

namespace platform {

ByteReader::ByteReader(std::span<const uint8_t> data, std::string_view format)
    : data_(data), format_(format) {
  // The size limit is checked once here, so later offsets and sums of counts stay far below the
  // range of size_t.
  if (data.size() > kMaxModelFileSize) {
    throw ModelFormatError(
        (boost::format("%s: file of %u bytes is larger than the limit of %u bytes") % format_ %
         data.size() % kMaxModelFileSize)
            .str());
  }
}

void ByteReader::Fail(std::string_view message) const {
  throw ModelFormatError(
      (boost::format("%s: %s (at byte %u of %u)") % format_ % message % offset_ % data_.size())
          .str());
}

void ByteReader::Need(size_t n) const {
  if (n > remaining()) {
    Fail((boost::format("file ends early: %u more bytes needed, %u left") % n % remaining()).str());
  }
}

uint8_t ByteReader::U8() {
  Need(1);
  return data_[offset_++];
}

uint16_t ByteReader::U16() {
  Need(2);
  // The byte at the lower address is the low byte: bytes 0x34 0x12 give 0x1234.
  const uint16_t v = static_cast<uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
  offset_ += 2;
  return v;
}

uint32_t ByteReader::U32() {
  Need(4);
  uint32_t v = 0;
  // Shifts in from the highest byte down: bytes 01 00 00 00 give 1.
  for (int i = 3; i >= 0; --i) v = (v << 8) | data_[offset_ + i];
  offset_ += 4;
  return v;
}

float ByteReader::F32() {
  const uint32_t bits = U32();
  float f;
  // Copies the bit pattern unchanged into a float. Any NaN or infinity passes through; only
  // FiniteVec3 rejects them.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

glm::vec2 ByteReader::Vec2() {
  // Reading into named locals fixes the file order x, y, z, w of the component reads.
  const float x = F32();
  return {x, F32()};
}

glm::vec3 ByteReader::Vec3() {
  const float x = F32();
  const float y = F32();
  return {x, y, F32()};
}

glm::vec4 ByteReader::Vec4() {
  const float x = F32();
  const float y = F32();
  const float z = F32();
  return {x, y, z, F32()};
}

glm::vec3 ByteReader::FiniteVec3(std::string_view field) {
  const glm::vec3 v = Vec3();
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
    // Steps back over the 12 bytes just read, so the error reports the offset where the vector
    // starts.
    offset_ -= 12;
    Fail((boost::format("%s is not a finite number") % field).str());
  }
  return v;
}

std::span<const uint8_t> ByteReader::Bytes(size_t n) {
  Need(n);
  auto out = data_.subspan(offset_, n);
  offset_ += n;
  return out;
}

void ByteReader::Skip(size_t n) {
  Need(n);
  offset_ += n;
}

std::string ByteReader::FixedCp932(size_t n) {
  const auto bytes = Bytes(n);
  return unicode::Cp932ToUtf8(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

uint32_t ByteReader::CheckCount(uint64_t count, size_t min_record_size,
                                std::string_view field) const {
  // A record size of 0 is counted as 1 byte, so a huge count of empty records still fails.
  // Dividing back detects a product that wrapped around. For example, a count of 10 with 8-byte
  // records needs 80 bytes left.
  const uint64_t need = count * std::max<uint64_t>(min_record_size, 1);
  if (count > 0xFFFFFFFFull || need / std::max<uint64_t>(min_record_size, 1) != count ||
      need > remaining()) {
    Fail((boost::format("%s count %u does not fit in the %u bytes left") % field % count %
          remaining())
             .str());
  }
  // The cast cannot lose bits, because counts above 32 bits failed above.
  return static_cast<uint32_t>(count);
}

}  // namespace platform
