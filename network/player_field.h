#pragma once
// Codes of the account fields. Commands 11 and 17 carry a code as u16, command 19 as u32.
#include <cstdint>

enum class PlayerField : std::uint32_t {
  Revision = 0,     // u32; the server's account store only, never sent
  Key = 1,          // DER public key; the server's account store only, never sent
  Login = 2,        // u8, 0 or 1
  Name = 163,       // string
  Trip = 164,       // string
  ModelName = 165,  // string
  IpAddress = 240,  // string, address text
  UdpPort = 241,    // u16
};
