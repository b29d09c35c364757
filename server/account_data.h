#pragma once
// The field list a client sends about itself once its session is encrypted (command 17).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/player_field.h"

struct AccountData {
  // One name (163), trip (164, the secret text before hashing) or model name (165) item.
  struct Text {
    PlayerField code;
    std::string value;
    bool operator==(const Text&) const = default;
  };
  // The text items in the order of the list: each is applied, and steps the revision, in turn.
  std::vector<Text> texts;
  uint16_t udp_port = 0;  // field 241, always present
};

// Decodes the whole body: a sequence of items, each a big-endian u16 code followed by its value
// (163, 164, 165: a u32-length string; 241: a u16). Nothing when an item is cut short, a code has
// no known layout, or the UDP port item is missing.
std::optional<AccountData> DecodeAccountData(std::string_view body);
