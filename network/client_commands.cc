#include "network/client_commands.h"

#include <tuple>

#include "network/player_field.h"
#include "network/serializer.h"

// PlayerPosition is a world type outside network::, so its layout stands beside it for argument
// lookup to find.
auto Fields(PlayerPosition& body) { return std::tie(body.x, body.y, body.z, body.angle, body.speed); }

namespace network {

using serializer::DeserializeBody;
using serializer::Serialize;
using serializer::SerializeBody;

// The layout of each body, written once for its writer and its reader: the fields in wire order
// (SerializeBody and DeserializeBody find these by argument lookup).
auto Fields(ClientFingerprint& body) { return std::tie(body.digest, body.version, body.udp_port); }
auto Fields(PlayerUpdateRequest& body) { return std::tie(body.user_id, body.known_revision); }
auto Fields(AccountPropertyChange& body) { return std::tie(body.field, body.value); }

std::string ClientFingerprintBody(std::string_view digest, std::uint16_t version, std::uint16_t udp_port) {
  return SerializeBody(ClientFingerprint{std::string(digest), version, udp_port});
}

ClientFingerprint ReadClientFingerprint(std::string_view body) {
  return DeserializeBody<ClientFingerprint>(body);
}

std::string AccountDataBody(std::string_view name, std::string_view trip, std::string_view model_name,
                            std::uint16_t udp_port) {
  std::string body;
  const auto add_text = [&body](PlayerField field, std::string_view value) {
    if (!value.empty()) body += Serialize(static_cast<std::uint16_t>(field), value);
  };
  add_text(PlayerField::Name, name);
  add_text(PlayerField::Trip, trip);
  add_text(PlayerField::ModelName, model_name);
  return body + Serialize(static_cast<std::uint16_t>(PlayerField::UdpPort), udp_port);
}

std::string UpdatePositionBody(const PlayerPosition& position) { return SerializeBody(position); }

PlayerPosition ReadUpdatePosition(std::string_view body) { return DeserializeBody<PlayerPosition>(body); }

std::string PlayerUpdateRequestBody(std::uint32_t user_id, std::uint32_t known_revision) {
  return SerializeBody(PlayerUpdateRequest{user_id, known_revision});
}

PlayerUpdateRequest ReadPlayerUpdateRequest(std::string_view body) {
  return DeserializeBody<PlayerUpdateRequest>(body);
}

std::string AccountPropertyChangeBody(std::uint32_t field, std::string_view value) {
  return SerializeBody(AccountPropertyChange{field, std::string(value)});
}

AccountPropertyChange ReadAccountPropertyChange(std::string_view body) {
  return DeserializeBody<AccountPropertyChange>(body);
}

}  // namespace network
