#pragma once
// The client version of the protocol: the client announces it in its fingerprint, and the
// server refuses a client that announces another.
#include <cstdint>

namespace network {

inline constexpr std::uint16_t kClientVersion = 2;

}  // namespace network
