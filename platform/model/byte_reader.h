#pragma once
// A bounded little-endian reader over a file image. Every read checks the bytes that are left
// and every count read from the file is checked against them before anything is allocated, so
// a truncated or lying file ends in a ModelFormatError, never in a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace platform {

// A model or motion file that cannot be read: the text says what and where.
class ModelFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest model or motion file the kit reads.
inline constexpr size_t kMaxModelFileSize = 256u << 20;

class ByteReader {
 public:
  // format names the file kind in error texts ("PMD", "VMD", ...).
  ByteReader(std::span<const uint8_t> data, std::string_view format);

  size_t offset() const { return offset_; }
  size_t remaining() const { return data_.size() - offset_; }
  bool AtEnd() const { return offset_ == data_.size(); }

  uint8_t U8();
  int8_t S8() { return static_cast<int8_t>(U8()); }
  uint16_t U16();
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32();
  int32_t S32() { return static_cast<int32_t>(U32()); }
  float F32();
  glm::vec2 Vec2();
  glm::vec3 Vec3();
  glm::vec4 Vec4();
  // A vector whose components must be finite numbers (positions the kit computes with).
  glm::vec3 FiniteVec3(std::string_view field);

  std::span<const uint8_t> Bytes(size_t n);
  void Skip(size_t n);
  // A fixed-size CP932 text field (NUL-padded), as UTF-8.
  std::string FixedCp932(size_t n);

  // Checks that count records of at least min_record_size bytes each can still follow.
  uint32_t CheckCount(uint64_t count, size_t min_record_size, std::string_view field) const;

  [[noreturn]] void Fail(std::string_view message) const;

 private:
  void Need(size_t n) const;

  std::span<const uint8_t> data_;
  size_t offset_ = 0;
  std::string format_;
};

}  // namespace platform
