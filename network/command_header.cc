/*
 * Holds the fixed table of the 23 known commands with their names and directions, and answers
 * lookups by number by scanning it from the start. Numbers it lacks get a hexadecimal text instead
 * of a name.
 */
#include "network/command_header.h"

#include <array>
#include <cstdio>

namespace network {

namespace {

using enum CommandDirection;

// The rows stay in header order, as CommandTable promises. A new command needs a new row and a
// larger array size: fewer rows than the size leave value-initialized rows with header 0 and an
// empty name, and more rows do not compile.
constexpr std::array<CommandInfo, 23> kCommands{{
    {CommandHeader::ConnectionClosed, "ConnectionClosed", Local},
    {CommandHeader::CommonKeyAck, "CommonKeyAck", ClientToServer},
    {CommandHeader::StartEncryptedSession, "StartEncryptedSession", ServerToClient},
    {CommandHeader::ClientPublicKey, "ClientPublicKey", ClientToServer},
    {CommandHeader::CommonKey, "CommonKey", ServerToClient},
    {CommandHeader::PlayerPosition, "PlayerPosition", ServerToClient},
    {CommandHeader::UpdatePosition, "UpdatePosition", ClientToServer},
    {CommandHeader::ClientFingerprint, "ClientFingerprint", ClientToServer},
    {CommandHeader::PublicKeyRequest, "PublicKeyRequest", ServerToClient},
    {CommandHeader::FingerprintRequest, "FingerprintRequest", ServerToClient},
    {CommandHeader::PlayerUpdateData, "PlayerUpdateData", ServerToClient},
    {CommandHeader::PlayerUpdateRequest, "PlayerUpdateRequest", ClientToServer},
    {CommandHeader::PlayerUpdateNotify, "PlayerUpdateNotify", ServerToClient},
    {CommandHeader::WriteLimit, "WriteLimit", ServerToClient},
    {CommandHeader::ServerCrowded, "ServerCrowded", ServerToClient},
    {CommandHeader::ClientVersionError, "ClientVersionError", ServerToClient},
    {CommandHeader::AccountData, "AccountData", ClientToServer},
    {CommandHeader::StageInfo, "StageInfo", ServerToClient},
    {CommandHeader::AccountPropertyChange, "AccountPropertyChange", ClientToServer},
    {CommandHeader::SendJSON, "SendJSON", ClientToServer},
    {CommandHeader::ReceiveJSON, "ReceiveJSON", ServerToClient},
    {CommandHeader::ServerInfoRequest, "ServerInfoRequest", Datagram},
    {CommandHeader::MalformedPiece, "MalformedPiece", Local},
}};

}  // namespace

// The span views the static array, so it stays valid for the whole run of the program.
std::span<const CommandInfo> CommandTable() { return kCommands; }

// The first row whose number matches wins. Any number not in the table, including 0 or a negative
// one, gives nullptr.
const CommandInfo* FindCommandInfo(int header) {
  for (const CommandInfo& info : kCommands) {
    if (static_cast<int>(info.header) == header) return &info;
  }
  return nullptr;
}

std::string CommandName(int header) {
  if (const CommandInfo* info = FindCommandInfo(header)) return std::string(info->name);
  char text[16];
  // 229 becomes "0x000000E5". Sixteen chars hold "0x", eight hex digits and the terminator. A
  // negative header goes through unsigned, so -1 prints as "0xFFFFFFFF".
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(header));
  return text;
}

}  // namespace network
