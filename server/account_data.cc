#include "server/account_data.h"

#include "network/serializer.h"

std::optional<AccountData> DecodeAccountData(std::string_view body) {
  using network::serializer::Deserialize;
  AccountData data;
  bool has_port = false;
  try {
    while (!body.empty()) {
      uint16_t code = 0;
      body.remove_prefix(Deserialize(body, code));
      const auto field = static_cast<PlayerField>(code);
      switch (field) {
        case PlayerField::Name:
        case PlayerField::Trip:
        case PlayerField::ModelName: {
          std::string text;
          body.remove_prefix(Deserialize(body, text));
          data.texts.push_back({field, std::move(text)});
          break;
        }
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
