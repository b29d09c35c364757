#pragma once
// The command numbers of the protocol and the one table that describes them (name and
// direction). The codec and the log lines read the table; the server's dispatch table and the
// client's command pump key their own rows (accepting state and handler) by the same numbers.
#include <span>
#include <string>
#include <string_view>

namespace network {

// Only the low byte goes on the wire. 0xF0 and 0xF1 mark the codec's layers and are never
// command headers.
enum class CommandHeader : int {
  ConnectionClosed = 1,  // local only: a session reports its lost connection with it
  CommonKeyAck = 2,
  StartEncryptedSession = 3,
  ClientPublicKey = 4,
  CommonKey = 5,
  PlayerPosition = 6,
  UpdatePosition = 7,
  ClientFingerprint = 8,
  PublicKeyRequest = 9,
  FingerprintRequest = 10,
  PlayerUpdateData = 11,
  PlayerUpdateRequest = 12,
  PlayerUpdateNotify = 13,
  WriteLimit = 14,
  ServerCrowded = 15,
  ClientVersionError = 16,
  AccountData = 17,
  StageInfo = 18,
  AccountPropertyChange = 19,
  SendJSON = 20,
  ReceiveJSON = 21,
  ServerInfoRequest = 224,  // first byte of a UDP datagram to the server
  // Local only, past the wire's byte: a piece from the peer that did not decode (empty, too
  // short, a damaged block). The body is one byte, 1 when the piece carried the encryption layer
  // (so the decryption stream moved on over it), else 0. Only the server's sessions report it.
  MalformedPiece = 0x100,
};

enum class CommandDirection {
  Local,           // made by a session itself, never sent; dropped when it arrives on the wire
  ClientToServer,
  ServerToClient,
  Datagram,        // UDP to the server, made into a local command there
};

struct CommandInfo {
  CommandHeader header;
  std::string_view name;
  CommandDirection direction;
};

// Every known command, in header order.
std::span<const CommandInfo> CommandTable();
// The row of a header, or nullptr for a number without a meaning.
const CommandInfo* FindCommandInfo(int header);
// The name of a header for log lines: "StageInfo", or "0x000000E5" for an unknown number.
std::string CommandName(int header);
inline std::string CommandName(CommandHeader header) { return CommandName(static_cast<int>(header)); }

}  // namespace network
