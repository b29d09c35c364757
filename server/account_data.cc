#include "server/account_data.h"

#include "network/player_field.h"
#include "network/utils.h"

std::optional<AccountData> DecodeAccountData(std::string_view body) {
  using network::Utils::Deserialize;
  AccountData data;
  bool has_port = false;
  try {
    while (!body.empty()) {
      uint16_t code = 0;
      body.remove_prefix(Deserialize(body, code));
      std::string text;
      switch (static_cast<PlayerField>(code)) {
        case PlayerField::Name:
          body.remove_prefix(Deserialize(body, text));
          data.name = std::move(text);
          break;
        case PlayerField::Trip:
          body.remove_prefix(Deserialize(body, text));
          data.trip = std::move(text);
          break;
        case PlayerField::ModelName:
          body.remove_prefix(Deserialize(body, text));
          data.model_name = std::move(text);
          break;
        case PlayerField::UdpPort:
          body.remove_prefix(Deserialize(body, data.udp_port));
          has_port = true;
          break;
        default:
          return std::nullopt;  // a code without a known layout: the rest cannot be read
      }
    }
  } catch (const network::MalformedCommand&) {
    return std::nullopt;
  }
  if (!has_port) return std::nullopt;
  return data;
}
