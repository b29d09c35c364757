#pragma once
// Builders of the commands the server sends, one per header. The bodies that a reader takes
// apart are laid out in network/server_command_bodies.h, beside their readers.
#include <cstdint>
#include <string>
#include <string_view>

#include "network/command.h"

namespace network {

Command MakeStartEncryptedSession();
// The RSA-OAEP ciphertext of the session key, the server's signature over it, the user id.
Command MakeCommonKey(std::string_view encrypted_key, std::string_view signature,
                      std::uint32_t user_id);
Command MakePlayerPosition(std::uint32_t user_id, std::int16_t x, std::int16_t y, std::int16_t z,
                           std::uint8_t angle, std::int8_t speed);
Command MakePublicKeyRequest();
Command MakeFingerprintRequest();
// The raw update blob of the account store.
Command MakePlayerUpdateData(std::string blob);
Command MakePlayerUpdateNotify(std::uint32_t user_id, std::uint32_t revision);
Command MakeWriteLimit(std::uint16_t value);
Command MakeServerCrowded();
Command MakeClientVersionError(std::uint32_t code);
Command MakeStageInfo(std::string_view stage);
// The server's info object (sender id and time) and the sender's JSON text, unchanged.
Command MakeReceiveJSON(std::string_view info, std::string_view json);

}  // namespace network
