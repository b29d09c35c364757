#include "server/server_commands.h"

#include "network/server_command_bodies.h"

namespace network {

Command MakeStartEncryptedSession() { return Command(CommandHeader::StartEncryptedSession, {}); }

Command MakeCommonKey(std::string_view encrypted_key, std::string_view signature,
                      std::uint32_t user_id) {
  return Command(CommandHeader::CommonKey, CommonKeyBody(encrypted_key, signature, user_id));
}

Command MakePlayerPosition(std::uint32_t user_id, std::int16_t x, std::int16_t y, std::int16_t z,
                           std::uint8_t angle, std::int8_t speed) {
  return Command(CommandHeader::PlayerPosition, PlayerPositionBody(user_id, {x, y, z, angle, speed}));
}

Command MakePublicKeyRequest() { return Command(CommandHeader::PublicKeyRequest, {}); }

Command MakeFingerprintRequest() { return Command(CommandHeader::FingerprintRequest, {}); }

Command MakePlayerUpdateData(std::string blob) {
  return Command(CommandHeader::PlayerUpdateData, std::move(blob));
}

Command MakePlayerUpdateNotify(std::uint32_t user_id, std::uint32_t revision) {
  return Command(CommandHeader::PlayerUpdateNotify, PlayerUpdateNotifyBody(user_id, revision));
}

Command MakeWriteLimit(std::uint16_t value) {
  return Command(CommandHeader::WriteLimit, WriteLimitBody(value));
}

Command MakeServerCrowded() { return Command(CommandHeader::ServerCrowded, {}); }

Command MakeClientVersionError(std::uint32_t code) {
  return Command(CommandHeader::ClientVersionError, ClientVersionErrorBody(code));
}

Command MakeStageInfo(std::string_view stage) {
  return Command(CommandHeader::StageInfo, StageInfoBody(stage));
}

Command MakeReceiveJSON(std::string_view info, std::string_view json) {
  return Command(CommandHeader::ReceiveJSON, ReceiveJSONBody(info, json));
}

}  // namespace network
