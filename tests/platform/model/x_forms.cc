/*
 * Converts the text of a .x file into its binary and packed forms for tests. XTextToBinary reads
 * the text in one pass and feeds a BinaryWriter, which holds consecutive numbers back and writes
 * them as a single integer or float list once any other token arrives. PackX cuts a file's body
 * into raw-deflate blocks, each primed with up to 32 KiB of the data before it, behind a rewritten
 * header and the total size. XInForm chains the two as each form needs, and PackedZeroMesh repeats
 * one packed block so a small file unpacks far larger.
 */
#include "tests/platform/model/x_forms.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace modeltest {
namespace {

// Every .x file starts with a 16-byte header; bytes 8 to 11 hold the form and 12 to 15 the float
// size, which the writers below replace.
constexpr size_t kHeader = 16;

enum : uint16_t {
  kName = 1, kString = 2, kGuid = 5, kIntegerList = 6, kFloatList = 7,
  kOpenBrace = 10, kCloseBrace = 11, kOpenBracket = 14, kCloseBracket = 15,
  kComma = 19, kSemicolon = 20, kTemplate = 31,
};

// Compares case-insensitively, so "array" inside a template gives the ARRAY token; STRING and
// LPSTR share one code, and 0 means the word is no keyword.
uint16_t KeywordToken(std::string_view word) {
  static constexpr std::pair<std::string_view, uint16_t> kKeywords[] = {
      {"WORD", 40},  {"DWORD", 41},   {"FLOAT", 42},  {"DOUBLE", 43},  {"CHAR", 44},
      {"UCHAR", 45}, {"SWORD", 46},   {"SDWORD", 47}, {"VOID", 48},    {"STRING", 49},
      {"LPSTR", 49}, {"UNICODE", 50}, {"CSTRING", 51}, {"ARRAY", 52},
  };
  std::string upper(word);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const auto& [name, token] : kKeywords) {
    if (upper == name) return token;
  }
  return 0;
}

// Numbers wait in numbers_ so that a run of one kind leaves as a single list, and every token
// flushes that run before it is written.
class BinaryWriter {
 public:
  explicit BinaryWriter(int float_bits) : float_bits_(float_bits) {}

  void U16(uint32_t v) { for (int i = 0; i < 2; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void U32(uint32_t v) { for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void Token(uint16_t token) {
    Flush();
    U16(token);
  }
  void Counted(uint16_t token, std::string_view bytes) {
    Token(token);
    U32(static_cast<uint32_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  // Appends without flushing, so it is used only where no numbers are pending: the header, and the
  // GUID bytes right after Token has flushed.
  void Raw(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  // A change between integers and floats ends the current list: 1, 2, 0.5 becomes an integer list
  // of two and a float list of one.
  void Number(double v, bool is_float) {
    if (!numbers_.empty() && floats_ != is_float) Flush();
    floats_ = is_float;
    numbers_.push_back(v);
  }
  // Integers are truncated through int64 to u32, so -1 is written as FFFFFFFF; 64-bit floats go
  // out as their low word, then their high word.
  void Flush() {
    if (numbers_.empty()) return;
    std::vector<double> list;
    list.swap(numbers_);
    U16(floats_ ? kFloatList : kIntegerList);
    U32(static_cast<uint32_t>(list.size()));
    for (double v : list) {
      if (!floats_) {
        U32(static_cast<uint32_t>(static_cast<int64_t>(v)));
      } else if (float_bits_ == 32) {
        const float f = static_cast<float>(v);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
      } else {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        U32(static_cast<uint32_t>(bits));
        U32(static_cast<uint32_t>(bits >> 32));
      }
    }
  }
  std::vector<uint8_t> Take() {
    Flush();
    return std::move(out_);
  }

 private:
  int float_bits_;
  std::vector<uint8_t> out_;
  std::vector<double> numbers_;
  bool floats_ = false;
};

// "3D82AB5E-62DA-11cf-AB39-0020AF71E433" as its 16 bytes (three little-endian fields, then 8 bytes).
std::vector<uint8_t> GuidBytes(std::string_view text) {
  std::string hex;
  for (char c : text) {
    if (c != '-') hex += c;
  }
  if (hex.size() != 32) throw std::invalid_argument("bad GUID " + std::string(text));
  auto byte = [&](size_t at) { return static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)); };
  std::vector<uint8_t> out;
  // The first field's four bytes and the next two fields' two bytes each are written last pair
  // first: hex 00112233 4455 6677 gives 33 22 11 00 55 44 77 66, and the last 16 digits follow in
  // order.
  for (int i = 3; i >= 0; --i) out.push_back(byte(i * 2));
  for (int i = 1; i >= 0; --i) out.push_back(byte(8 + i * 2));
  for (int i = 1; i >= 0; --i) out.push_back(byte(12 + i * 2));
  for (size_t i = 16; i < 32; i += 2) out.push_back(byte(i));
  return out;
}

bool IsDelimiter(char c) { return std::strchr(" \t\r\n{},;\"<>[]", c) != nullptr || c == '\0'; }

}  // namespace

const char* XFormName(XForm form) {
  switch (form) {
    case XForm::kText: return "text";
    case XForm::kBinary32: return "binary 32";
    case XForm::kBinary64: return "binary 64";
    case XForm::kTextZip: return "tzip";
    case XForm::kBinaryZip32: return "bzip 32";
    case XForm::kBinaryZip64: return "bzip 64";
  }
  return "?";
}

std::vector<uint8_t> XTextToBinary(std::string_view text, int float_bits) {
  if (text.size() < kHeader) throw std::invalid_argument("no X header");
  BinaryWriter w(float_bits);
  std::string header(text.substr(0, kHeader));
  // Only form and float size change: "xof 0303txt 0032" becomes "xof 0303bin 0064" for float_bits
  // 64 and "xof 0303bin 0032" otherwise.
  header.replace(8, 8, float_bits == 64 ? "bin 0064" : "bin 0032");
  w.Raw(std::span(reinterpret_cast<const uint8_t*>(header.data()), header.size()));
  int depth = 0;
  int template_depth = -1;  // the depth inside the template being written
  bool template_named = false;
  size_t i = kHeader;
  while (i < text.size()) {
    const char c = text[i];
    const bool in_template = template_depth >= 0 && depth >= template_depth;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') {
      ++i;
    } else if (c == '#' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '{' || c == '}') {
      if (c == '{') {
        ++depth;
        // Only the first brace after the word template opens it; template Vector { ... } at the
        // top sets template_depth to 1, and braces nested inside keep in_template true.
        if (template_named && template_depth < 0) template_depth = depth;
      } else {
        if (depth == template_depth) {
          template_depth = -1;
          template_named = false;
        }
        --depth;
      }
      w.Token(c == '{' ? kOpenBrace : kCloseBrace);
      ++i;
    } else if (c == ',' || c == ';') {
      // Outside templates the separators are dropped, so 1.0;2.0;, 3.0; becomes one float list of
      // three.
      if (in_template) w.Token(c == ',' ? kComma : kSemicolon);
      ++i;
    } else if (c == '[' || c == ']') {
      w.Token(c == '[' ? kOpenBracket : kCloseBracket);
      ++i;
    } else if (c == '"') {
      // Strings end at the next quote with no escapes, so backslashes stay plain bytes.
      const size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) throw std::invalid_argument("unterminated string");
      w.Counted(kString, text.substr(i + 1, end - i - 1));
      i = end + 1;
      while (i < text.size() && std::strchr(" \t\r\n", text[i])) ++i;
      // A string is always followed by exactly one separator token, the one the text has or a
      // semicolon; plain U16 suffices because Counted has already flushed.
      if (i < text.size() && (text[i] == ',' || text[i] == ';')) {
        w.U16(text[i] == ',' ? kComma : kSemicolon);
        ++i;
      } else {
        w.U16(kSemicolon);
      }
    } else if (c == '<') {
      const size_t end = text.find('>', i + 1);
      if (end == std::string_view::npos) throw std::invalid_argument("unterminated GUID");
      w.Token(kGuid);
      w.Raw(GuidBytes(text.substr(i + 1, end - i - 1)));
      i = end + 1;
    } else {
      size_t end = i;
      while (end < text.size() && !IsDelimiter(text[end])) ++end;
      const std::string_view word = text.substr(i, end - i);
      i = end;
      double value = 0;
      // from_chars rejects a leading '+', so it is skipped; the parse must use every character, so
      // words such as 1.5f stay names.
      const char* first = word.data() + (word[0] == '+' ? 1 : 0);
      const auto [ptr, ec] = std::from_chars(first, word.data() + word.size(), value);
      if (ec == std::errc() && ptr == word.data() + word.size()) {
        // The kind follows the spelling, not the value: 1.0 and 1e3 are floats, 1 is an integer.
        w.Number(value, word.find_first_of(".eE") != std::string_view::npos);
      } else if (depth == 0 && word == "template") {
        w.Token(kTemplate);
        template_named = true;
      } else if (const uint16_t keyword = in_template ? KeywordToken(word) : 0) {
        w.Token(keyword);
      } else {
        w.Counted(kName, word);
      }
    }
  }
  return w.Take();
}

std::vector<uint8_t> PackX(std::span<const uint8_t> file, size_t block_size) {
  if (file.size() < kHeader || block_size == 0 || block_size > 32768) {
    throw std::invalid_argument("cannot pack");
  }
  std::vector<uint8_t> out(file.begin(), file.begin() + kHeader);
  const bool binary = std::memcmp(file.data() + 8, "bin ", 4) == 0;
  std::memcpy(out.data() + 8, binary ? "bzip" : "tzip", 4);
  auto u16 = [&](uint32_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t total = static_cast<uint32_t>(file.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(total >> (8 * i)));
  const std::span<const uint8_t> body = file.subspan(kHeader);
  for (size_t at = 0; at < body.size(); at += block_size) {
    const size_t n = std::min(block_size, body.size() - at);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2");
    }
    // With 256-byte blocks, the block at 512 is primed with body bytes 0 to 511, so it cannot be
    // inflated without the output before it.
    const size_t history = std::min<size_t>(at, 32768);
    if (history > 0) deflateSetDictionary(&z, body.data() + at - history, static_cast<uInt>(history));
    std::vector<uint8_t> packed(deflateBound(&z, static_cast<uLong>(n)) + 16);
    z.next_in = const_cast<Bytef*>(body.data() + at);
    z.avail_in = static_cast<uInt>(n);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    const int result = deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
    // The stored packed size adds 2 for CK and has to fit in a u16.
    if (result != Z_STREAM_END || packed.size() + 2 > 0xFFFF) throw std::runtime_error("deflate");
    u16(static_cast<uint32_t>(n));
    u16(static_cast<uint32_t>(packed.size() + 2));
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), packed.begin(), packed.end());
  }
  return out;
}

std::vector<uint8_t> XInForm(std::string_view text, XForm form, size_t block_size) {
  const std::vector<uint8_t> plain(text.begin(), text.end());
  switch (form) {
    case XForm::kText: return plain;
    case XForm::kBinary32: return XTextToBinary(text, 32);
    case XForm::kBinary64: return XTextToBinary(text, 64);
    case XForm::kTextZip: return PackX(plain, block_size);
    case XForm::kBinaryZip32: return PackX(XTextToBinary(text, 32), block_size);
    case XForm::kBinaryZip64: return PackX(XTextToBinary(text, 64), block_size);
  }
  return plain;
}

}  // namespace modeltest

namespace modeltest {

std::vector<uint8_t> PackedZeroMesh(size_t body_bytes, size_t announced) {
  constexpr size_t kBlock = 32768;
  if (body_bytes % kBlock != 0 || body_bytes < 3 * kBlock) throw std::invalid_argument("body size");
  // The header runs straight into the body, and "0;" is appended until the body fills exactly
  // three blocks; every length involved is even, so it lands exactly.
  std::string text = "xof 0303txt 0032Mesh m {";
  text.reserve(kHeader + 3 * kBlock);
  while (text.size() < kHeader + 3 * kBlock) text += "0;";
  const std::vector<uint8_t> three = PackX(std::vector<uint8_t>(text.begin(), text.end()), kBlock);
  // The header, the size, then blocks of a u16 unpacked size, a u16 packed size and the data.
  size_t at = kHeader + 4;
  size_t last = at;
  // Each block takes 4 size bytes plus its stored packed size, which already counts CK; last ends
  // at the third block's offset.
  for (int block = 0; block < 3; ++block) {
    last = at;
    at += 4 + (three[at + 2] | (three[at + 3] << 8));
  }
  std::vector<uint8_t> out(three.begin(), three.end());
  // The third block's dictionary is the second block, which holds only "0;", so each appended copy
  // decodes to the same 32 KiB after any earlier block of that kind.
  for (size_t n = 3; n < body_bytes / kBlock; ++n) out.insert(out.end(), three.begin() + last, three.end());
  const size_t total = announced != 0 ? announced : body_bytes + kHeader;
  for (int i = 0; i < 4; ++i) out[kHeader + i] = static_cast<uint8_t>(total >> (8 * i));
  return out;
}

}  // namespace modeltest
