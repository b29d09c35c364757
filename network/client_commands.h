#pragma once
// The bodies of the client's commands that more than one program writes or reads: the client
// builds them, the server reads them, and the tests and benches that speak for a client build
// them with the same functions. Each body is laid out by the shared serializer (network/serializer.h);
// a reader throws MalformedCommand for a body too short for its layout.
#include <cstdint>
#include <string>
#include <string_view>

#include "network/player_position.h"
#include "network/protocol_version.h"

namespace network {

// ClientFingerprint: the digest of the client's public key (Encrypter::GetHash of its DER), the
// client version, and the UDP port at which the client takes the server's datagrams.
struct ClientFingerprint {
  std::string digest;
  std::uint16_t version = 0;
  std::uint16_t udp_port = 0;
};
std::string ClientFingerprintBody(std::string_view digest, std::uint16_t version, std::uint16_t udp_port);
ClientFingerprint ReadClientFingerprint(std::string_view body);

// AccountData: the client's own name, trip (the secret text before hashing) and model name, each
// as a PlayerField item (u16 code, text) that an empty text leaves out, then always the UDP port
// item (241, u16). The server decodes it (DecodeAccountData), refusing what it cannot take.
std::string AccountDataBody(std::string_view name, std::string_view trip, std::string_view model_name,
                            std::uint16_t udp_port);

// UpdatePosition: the client's own position, which the server relays to the others as
// PlayerPosition behind the sender's user id.
std::string UpdatePositionBody(const PlayerPosition& position);
PlayerPosition ReadUpdatePosition(std::string_view body);

// PlayerUpdateRequest: the user id of the player asked for and the revision of it that the
// client knows already (0: none).
struct PlayerUpdateRequest {
  std::uint32_t user_id = 0;
  std::uint32_t known_revision = 0;
};
std::string PlayerUpdateRequestBody(std::uint32_t user_id, std::uint32_t known_revision);
PlayerUpdateRequest ReadPlayerUpdateRequest(std::string_view body);

// AccountPropertyChange: one field of the client's own account (a PlayerField code, as u32) and
// its new text.
struct AccountPropertyChange {
  std::uint32_t field = 0;
  std::string value;
};
std::string AccountPropertyChangeBody(std::uint32_t field, std::string_view value);
AccountPropertyChange ReadAccountPropertyChange(std::string_view body);

}  // namespace network
