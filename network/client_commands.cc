#include "network/client_commands.h"

#include <tuple>

#include "network/player_field.h"
#include "network/serializer.h"

namespace network {

using serializer::Deserialize;
using serializer::Serialize;

namespace {

// The layout of each body, written once for its writer and its reader: the fields in wire order.
auto Fields(ClientFingerprint& body) { return std::tie(body.digest, body.version, body.udp_port); }
auto Fields(PlayerPosition& body) { return std::tie(body.x, body.y, body.z, body.angle, body.speed); }
auto Fields(PlayerUpdateRequest& body) { return std::tie(body.user_id, body.known_revision); }
auto Fields(AccountPropertyChange& body) { return std::tie(body.field, body.value); }

template <class Body>
std::string Write(Body body) {
  return std::apply([](const auto&... fields) { return Serialize(fields...); }, Fields(body));
}

template <class Body>
Body Read(std::string_view bytes) {
  Body body;
  std::apply([bytes](auto&... fields) { Deserialize(bytes, fields...); }, Fields(body));
  return body;
}

}  // namespace

std::string ClientFingerprintBody(std::string_view digest, std::uint16_t version, std::uint16_t udp_port) {
  return Write(ClientFingerprint{std::string(digest), version, udp_port});
}

ClientFingerprint ReadClientFingerprint(std::string_view body) { return Read<ClientFingerprint>(body); }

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

std::string UpdatePositionBody(const PlayerPosition& position) { return Write(position); }

PlayerPosition ReadUpdatePosition(std::string_view body) { return Read<PlayerPosition>(body); }

std::string PlayerUpdateRequestBody(std::uint32_t user_id, std::uint32_t known_revision) {
  return Write(PlayerUpdateRequest{user_id, known_revision});
}

PlayerUpdateRequest ReadPlayerUpdateRequest(std::string_view body) { return Read<PlayerUpdateRequest>(body); }

std::string AccountPropertyChangeBody(std::uint32_t field, std::string_view value) {
  return Write(AccountPropertyChange{field, std::string(value)});
}

AccountPropertyChange ReadAccountPropertyChange(std::string_view body) { return Read<AccountPropertyChange>(body); }

}  // namespace network
