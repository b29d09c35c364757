#pragma once
// The field list a client sends about itself once its session is encrypted (command 17).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct AccountData {
  std::optional<std::string> name;        // field 163
  std::optional<std::string> trip;        // field 164, the secret text before hashing
  std::optional<std::string> model_name;  // field 165
  uint16_t udp_port = 0;                  // field 241, always present
};

// Decodes the whole body: a sequence of items, each a big-endian u16 code followed by its value
// (163, 164, 165: a u32-length string; 241: a u16). Nothing when an item is cut short, a code has
// no known layout, or the UDP port item is missing; a code given twice keeps its last value.
std::optional<AccountData> DecodeAccountData(std::string_view body);
