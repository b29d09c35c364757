#pragma once
// The bodies of the server's commands that more than one program writes or reads: the server
// builds them, the client reads them, and the tests and benches that speak for a server or read
// what it sent use the same functions. Each body is laid out by the shared serializer
// (network/serializer.h); a reader throws MalformedCommand for a body too short for its layout
// and ignores bytes behind it.
#include <cstdint>
#include <string>
#include <string_view>

#include "network/player_position.h"

namespace network {

// CommonKey: the RSA-OAEP ciphertext of the session key, the server's signature over it, and
// the user id the server gave the client.
struct CommonKey {
  std::string encrypted_key;
  std::string signature;
  std::uint32_t user_id = 0;
};
std::string CommonKeyBody(std::string_view encrypted_key, std::string_view signature, std::uint32_t user_id);
CommonKey ReadCommonKey(std::string_view body);

// PlayerPosition: the position another player sent as UpdatePosition, behind its user id.
struct PlayerPositionOf {
  std::uint32_t user_id = 0;
  PlayerPosition position;
};
std::string PlayerPositionBody(std::uint32_t user_id, const PlayerPosition& position);
PlayerPositionOf ReadPlayerPosition(std::string_view body);

// PlayerUpdateNotify: a player's user id and the revision of it that the server holds now.
struct PlayerUpdateNotify {
  std::uint32_t user_id = 0;
  std::uint32_t revision = 0;
};
std::string PlayerUpdateNotifyBody(std::uint32_t user_id, std::uint32_t revision);
PlayerUpdateNotify ReadPlayerUpdateNotify(std::string_view body);

// WriteLimit: the server's bound on the client's writes.
std::string WriteLimitBody(std::uint16_t value);

// ClientVersionError: the code of the refusal.
std::string ClientVersionErrorBody(std::uint32_t code);

// StageInfo: the name of the stage the server holds.
std::string StageInfoBody(std::string_view stage);
std::string ReadStageInfo(std::string_view body);

// ReceiveJSON: the server's info object (sender id and time) and the sender's JSON text,
// unchanged.
struct ReceivedJson {
  std::string info;
  std::string json;
};
std::string ReceiveJSONBody(std::string_view info, std::string_view json);
ReceivedJson ReadReceiveJSON(std::string_view body);

}  // namespace network
