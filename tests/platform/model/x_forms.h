#pragma once
// The other forms of a text .x file, as exporters write them: binary with 32- or 64-bit floats,
// and both text and binary packed with MSZIP. The model tests and the X fuzzer use them to have
// the same content in every form.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace modeltest {

enum class XForm { kText, kBinary32, kBinary64, kTextZip, kBinaryZip32, kBinaryZip64 };
const char* XFormName(XForm form);
inline constexpr XForm kAllXForms[] = {XForm::kText,    XForm::kBinary32,    XForm::kBinary64,
                                       XForm::kTextZip, XForm::kBinaryZip32, XForm::kBinaryZip64};

// The binary form of a text .x file: numbers with a '.' or an exponent become floats of
// float_bits (32 or 64), other numbers integers, consecutive numbers of a kind one list;
// separators stay only inside templates and after strings; keywords count only in templates.
std::vector<uint8_t> XTextToBinary(std::string_view text, int float_bits);

// A text or binary .x file packed with MSZIP in blocks of block_size bytes (at most 32 KiB),
// each using the data before it as its dictionary; the header's form becomes "tzip" or "bzip".
// The announced size counts the header, each block's packed size its "CK" signature.
std::vector<uint8_t> PackX(std::span<const uint8_t> file, size_t block_size);

// The text .x file in the form.
std::vector<uint8_t> XInForm(std::string_view text, XForm form, size_t block_size = 32768);

}  // namespace modeltest

namespace modeltest {

// A compressed text .x file whose body unpacks to `body_bytes` bytes (a multiple of 32 KiB,
// at least 96 KiB): "Mesh m {" and then "0;" to the end, which never closes. Every block after
// the second is the same few dozen bytes, so a file of a few hundred KB unpacks to hundreds of
// MiB. The header announces `announced` bytes (the header included), or the true size when 0.
std::vector<uint8_t> PackedZeroMesh(size_t body_bytes, size_t announced = 0);

}  // namespace modeltest
