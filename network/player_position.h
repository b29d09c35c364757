#pragma once
// Where a player is as the protocol carries it (commands 6 and 7): coordinates truncated to
// signed 16 bits, the low eight bits of the angle, the speed clamped to a signed byte.
#include <cstdint>

struct PlayerPosition {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t z = 0;
  std::uint8_t angle = 0;
  std::int8_t speed = 0;

  bool operator==(const PlayerPosition&) const = default;
};
