#include "common/base64.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  for (char c : std::string_view(" \t\n\v\f\r=")) table[static_cast<unsigned char>(c)] = -2;
  return table;
}
constexpr auto kDecode = MakeDecodeTable();
}  // namespace

std::string Base64Encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() > 0xBFFFFFFDull) throw std::length_error("Converting too large a string to base64.");
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  size_t pos = 0;
  uint32_t bits = 0;
  int pending = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    pending += 8;
    while (pending >= 6) {
      pending -= 6;
      out[pos++] = kAlphabet[(bits >> pending) & 0x3F];
    }
  }
  if (pending > 0) out[pos] = kAlphabet[(bits << (6 - pending)) & 0x3F];
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int pending = 0;
  for (unsigned char c : text) {
    const int v = kDecode[c];
    if (v == -2) continue;
    if (v < 0) throw std::invalid_argument("This contains characters not legal in a base64 encoded string.");
    bits = (bits << 6) | static_cast<uint32_t>(v);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out += static_cast<char>((bits >> pending) & 0xFF);
    }
  }
  return out;
}
