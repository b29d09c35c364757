#pragma once
// Tokens of the binary form of .x files ("xof 0303bin 0032"): little-endian u16 token codes,
// some followed by a record (a name or string of counted bytes, an integer, a GUID, a counted
// list of integers or of floats of the header's size). Every count is checked against the bytes
// that are left before anything is read; the numbers of a list come out one token each.
//
// Any thread; one instance per file being read.
#include <cstdint>
#include <span>
#include <string>

#include "platform/model/byte_reader.h"
#include "platform/model/x_tokenizer.h"

namespace platform {

class XBinaryTokenizer : public XTokenizer {
 public:
  // file: the whole (unpacked) file, header included; float_bits 32 or 64.
  XBinaryTokenizer(std::span<const uint8_t> file, int float_bits);

  std::string Where(const XToken& token) const override;

 protected:
  void Advance() override;

 private:
  enum class List { kNone, kIntegers, kFloats };

  ByteReader reader_;
  size_t float_bytes_;
  List list_ = List::kNone;
  uint32_t list_left_ = 0;
  // A string's terminator may be written as a u32; the zero half that follows it is skipped.
  int after_string_ = 0;  // 1: just after a string, 2: after its terminator
};

}  // namespace platform
