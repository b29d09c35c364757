#include "network/server_command_bodies.h"

#include <tuple>

#include "network/serializer.h"

namespace network {

using serializer::Deserialize;
using serializer::Serialize;

namespace {

// The layout of each body, written once for its writer and its reader: the fields in wire order.
auto Fields(CommonKey& body) { return std::tie(body.encrypted_key, body.signature, body.user_id); }
auto Fields(PlayerPositionOf& body) {
  PlayerPosition& p = body.position;
  return std::tie(body.user_id, p.x, p.y, p.z, p.angle, p.speed);
}
auto Fields(PlayerUpdateNotify& body) { return std::tie(body.user_id, body.revision); }
auto Fields(ReceivedJson& body) { return std::tie(body.info, body.json); }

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

std::string CommonKeyBody(std::string_view encrypted_key, std::string_view signature, std::uint32_t user_id) {
  return Write(CommonKey{std::string(encrypted_key), std::string(signature), user_id});
}

CommonKey ReadCommonKey(std::string_view body) { return Read<CommonKey>(body); }

std::string PlayerPositionBody(std::uint32_t user_id, const PlayerPosition& position) {
  return Write(PlayerPositionOf{user_id, position});
}

PlayerPositionOf ReadPlayerPosition(std::string_view body) { return Read<PlayerPositionOf>(body); }

std::string PlayerUpdateNotifyBody(std::uint32_t user_id, std::uint32_t revision) {
  return Write(PlayerUpdateNotify{user_id, revision});
}

PlayerUpdateNotify ReadPlayerUpdateNotify(std::string_view body) { return Read<PlayerUpdateNotify>(body); }

std::string WriteLimitBody(std::uint16_t value) { return Serialize(value); }

std::string ClientVersionErrorBody(std::uint32_t code) { return Serialize(code); }

std::string StageInfoBody(std::string_view stage) { return Serialize(stage); }

std::string ReadStageInfo(std::string_view body) {
  std::string stage;
  Deserialize(body, stage);
  return stage;
}

std::string ReceiveJSONBody(std::string_view info, std::string_view json) {
  return Write(ReceivedJson{std::string(info), std::string(json)});
}

ReceivedJson ReadReceiveJSON(std::string_view body) { return Read<ReceivedJson>(body); }

}  // namespace network
