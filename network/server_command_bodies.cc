/*
 * Builds and reads the server's command bodies. Each struct body has one Fields overload that ties
 * its members in wire order, and SerializeBody and DeserializeBody use that single list for both
 * directions. The one-field bodies call Serialize or Deserialize directly. Every reader throws
 * MalformedCommand for a body that is too short.
 */
#include "network/server_command_bodies.h"

#include <tuple>

#include "network/serializer.h"

namespace network {

using serializer::Deserialize;
using serializer::DeserializeBody;
using serializer::Serialize;
using serializer::SerializeBody;

// The layout of each body, written once for its writer and its reader: the fields in wire order
// (SerializeBody and DeserializeBody find these by argument lookup).
auto Fields(CommonKey& body) { return std::tie(body.encrypted_key, body.signature, body.user_id); }
auto Fields(PlayerPositionOf& body) {
  PlayerPosition& p = body.position;
  return std::tie(body.user_id, p.x, p.y, p.z, p.angle, p.speed);
}
auto Fields(PlayerUpdateNotify& body) { return std::tie(body.user_id, body.revision); }
auto Fields(ReceivedJson& body) { return std::tie(body.info, body.json); }

// Layout: u32 length and key, u32 length and signature, u32 user id. E.g. a 384-byte key and
// signature give 4+384+4+384+4 = 780 bytes.
std::string CommonKeyBody(std::string_view encrypted_key, std::string_view signature, std::uint32_t user_id) {
  return SerializeBody(CommonKey{std::string(encrypted_key), std::string(signature), user_id});
}

CommonKey ReadCommonKey(std::string_view body) { return DeserializeBody<CommonKey>(body); }

std::string PlayerPositionBody(std::uint32_t user_id, const PlayerPosition& position) {
  return SerializeBody(PlayerPositionOf{user_id, position});
}

PlayerPositionOf ReadPlayerPosition(std::string_view body) { return DeserializeBody<PlayerPositionOf>(body); }

std::string PlayerUpdateNotifyBody(std::uint32_t user_id, std::uint32_t revision) {
  return SerializeBody(PlayerUpdateNotify{user_id, revision});
}

PlayerUpdateNotify ReadPlayerUpdateNotify(std::string_view body) {
  return DeserializeBody<PlayerUpdateNotify>(body);
}

// A lone big-endian u16: 2 bytes.
std::string WriteLimitBody(std::uint16_t value) { return Serialize(value); }

std::string ClientVersionErrorBody(std::uint32_t code) { return Serialize(code); }

std::string StageInfoBody(std::string_view stage) { return Serialize(stage); }

// A missing or short length throws; bytes behind the string are ignored.
std::string ReadStageInfo(std::string_view body) {
  std::string stage;
  Deserialize(body, stage);
  return stage;
}

// Both strings are copied into the struct and written as two length-prefixed strings, info first.
std::string ReceiveJSONBody(std::string_view info, std::string_view json) {
  return SerializeBody(ReceivedJson{std::string(info), std::string(json)});
}

ReceivedJson ReadReceiveJSON(std::string_view body) { return DeserializeBody<ReceivedJson>(body); }

}  // namespace network
