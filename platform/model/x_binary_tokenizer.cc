#include "platform/model/x_binary_tokenizer.h"

#include <cstring>

#include <boost/format.hpp>

namespace platform {
namespace {

// Token codes of the binary form.
enum : uint16_t {
  kName = 1,
  kString = 2,
  kInteger = 3,
  kGuid = 5,
  kIntegerList = 6,
  kFloatList = 7,
  kOpenBrace = 10,
  kCloseBrace = 11,
  kComma = 19,
  kSemicolon = 20,
};

// The stand-alone tokens that come as words (they appear in templates, which the reader skips).
std::string_view WordOf(uint16_t token) {
  switch (token) {
    case 12: return "(";
    case 13: return ")";
    case 14: return "[";
    case 15: return "]";
    case 16: return "<";
    case 17: return ">";
    case 18: return ".";
    case 31: return "template";
    case 40: return "WORD";
    case 41: return "DWORD";
    case 42: return "FLOAT";
    case 43: return "DOUBLE";
    case 44: return "CHAR";
    case 45: return "UCHAR";
    case 46: return "SWORD";
    case 47: return "SDWORD";
    case 48: return "void";
    case 49: return "string";
    case 50: return "unicode";
    case 51: return "cstring";
    case 52: return "array";
    default: return {};
  }
}

constexpr size_t kHeaderSize = 16;

}  // namespace

XBinaryTokenizer::XBinaryTokenizer(std::span<const uint8_t> file, int float_bits)
    : reader_(file, "X"), float_bytes_(float_bits == 64 ? 8 : 4) {
  reader_.Skip(kHeaderSize);
  Advance();
}

std::string XBinaryTokenizer::Where(const XToken& token) const {
  return (boost::format("byte %u") % token.where).str();
}

void XBinaryTokenizer::Advance() {
  current_ = XToken{};
  if (list_left_ > 0) {
    current_.where = reader_.offset();
    current_.kind = XTokenKind::kNumber;
    if (list_ == List::kIntegers) {
      current_.number = reader_.U32();
    } else if (float_bytes_ == 4) {
      current_.number = reader_.F32();
    } else {
      const uint64_t low = reader_.U32();
      const uint64_t bits = low | (static_cast<uint64_t>(reader_.U32()) << 32);
      std::memcpy(&current_.number, &bits, sizeof current_.number);
    }
    --list_left_;
    return;
  }
  while (true) {
    current_.where = reader_.offset();
    if (reader_.AtEnd()) return;
    const uint16_t token = reader_.U16();
    const int after_string = after_string_;
    after_string_ = 0;
    switch (token) {
      case kName:
      case kString: {
        const uint32_t length =
            reader_.CheckCount(reader_.U32(), 1, token == kName ? "name byte" : "string byte");
        const auto bytes = reader_.Bytes(length);
        current_.text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        current_.kind = token == kName ? XTokenKind::kWord : XTokenKind::kString;
        if (token == kString) after_string_ = 1;
        return;
      }
      case kInteger:
        current_.kind = XTokenKind::kNumber;
        current_.number = reader_.U32();
        return;
      case kGuid:
        reader_.Skip(16);
        current_.kind = XTokenKind::kGuid;
        return;
      case kIntegerList:
      case kFloatList: {
        const bool floats = token == kFloatList;
        const uint32_t count = reader_.CheckCount(reader_.U32(), floats ? float_bytes_ : 4,
                                                  floats ? "float list" : "integer list");
        if (count == 0) continue;
        list_ = floats ? List::kFloats : List::kIntegers;
        list_left_ = count;
        Advance();
        return;
      }
      case kOpenBrace:
      case kCloseBrace:
        current_.kind = token == kOpenBrace ? XTokenKind::kOpen : XTokenKind::kClose;
        return;
      case kComma:
      case kSemicolon:
        if (after_string == 1) after_string_ = 2;
        continue;
      case 0:
        if (after_string == 2) continue;  // the upper half of a u32 terminator
        break;
      default:
        if (const std::string_view word = WordOf(token); !word.empty()) {
          current_.kind = XTokenKind::kWord;
          current_.text = word;
          return;
        }
        break;
    }
    reader_.Fail((boost::format("unknown token %u") % token).str());
  }
}

}  // namespace platform
