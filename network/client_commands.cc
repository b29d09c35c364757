#include "network/client_commands.h"

#include "network/player_field.h"
#include "network/utils.h"

namespace network {

using Utils::Deserialize;
using Utils::Serialize;

std::string ClientFingerprintBody(std::string_view digest, std::uint16_t version, std::uint16_t udp_port) {
  return Serialize(digest, version, udp_port);
}

ClientFingerprint ReadClientFingerprint(std::string_view body) {
  ClientFingerprint fingerprint;
  Deserialize(body, fingerprint.digest, fingerprint.version, fingerprint.udp_port);
  return fingerprint;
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

std::string UpdatePositionBody(std::int16_t x, std::int16_t y, std::int16_t z, std::uint8_t angle, std::int8_t speed) {
  return Serialize(x, y, z, angle, speed);
}

UpdatePosition ReadUpdatePosition(std::string_view body) {
  UpdatePosition position;
  Deserialize(body, position.x, position.y, position.z, position.angle, position.speed);
  return position;
}

std::string PlayerUpdateRequestBody(std::uint32_t user_id, std::uint32_t known_revision) {
  return Serialize(user_id, known_revision);
}

PlayerUpdateRequest ReadPlayerUpdateRequest(std::string_view body) {
  PlayerUpdateRequest request;
  Deserialize(body, request.user_id, request.known_revision);
  return request;
}

std::string AccountPropertyChangeBody(std::uint32_t field, std::string_view value) {
  return Serialize(field, value);
}

AccountPropertyChange ReadAccountPropertyChange(std::string_view body) {
  AccountPropertyChange change;
  Deserialize(body, change.field, change.value);
  return change;
}

}  // namespace network
