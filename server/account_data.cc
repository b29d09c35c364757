#include "server/account_data.h"

namespace {

// Takes big-endian integers and length-prefixed strings from the front of a body.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool Empty() const { return rest_.empty(); }
  bool U16(uint16_t& v) {
    if (rest_.size() < 2) return false;
    v = static_cast<uint16_t>(Byte(0) << 8 | Byte(1));
    rest_.remove_prefix(2);
    return true;
  }
  bool String(std::string& s) {
    if (rest_.size() < 4) return false;
    const uint32_t length = Byte(0) << 24 | Byte(1) << 16 | Byte(2) << 8 | Byte(3);
    if (rest_.size() - 4 < length) return false;
    s.assign(rest_.substr(4, length));
    rest_.remove_prefix(4 + size_t{length});
    return true;
  }

 private:
  uint32_t Byte(size_t i) const { return static_cast<unsigned char>(rest_[i]); }
  std::string_view rest_;
};

}  // namespace

std::optional<AccountData> DecodeAccountData(std::string_view body) {
  AccountData data;
  bool has_port = false;
  Reader reader(body);
  while (!reader.Empty()) {
    uint16_t code = 0;
    if (!reader.U16(code)) return std::nullopt;
    std::string text;
    switch (code) {
      case 163:
        if (!reader.String(text)) return std::nullopt;
        data.name = std::move(text);
        break;
      case 164:
        if (!reader.String(text)) return std::nullopt;
        data.trip = std::move(text);
        break;
      case 165:
        if (!reader.String(text)) return std::nullopt;
        data.model_name = std::move(text);
        break;
      case 241:
        if (!reader.U16(data.udp_port)) return std::nullopt;
        has_port = true;
        break;
      default:
        return std::nullopt;
    }
  }
  if (!has_port) return std::nullopt;
  return data;
}
