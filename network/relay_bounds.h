#pragma once
// The bound on one JSON text that a client sends and the server relays (SendJSON, ReceiveJSON).
// The server refuses a longer text, and a card's Network._sendJSONAll refuses it before it goes
// out, so the relayed frame (the text with the info object beside it, at its worst escaping)
// always fits the frame bound that every session reads.
#include <cstddef>

#include "network/codec.h"
#include "network/session.h"

namespace network {

// The longest info object that the server puts beside a relayed text: {"id":"<10 digits>",
// "time":"YYYY-MM-DDTHH:MM:SS"} has 48 bytes.
inline constexpr std::size_t kMaxRelayInfoBytes = 64;
// 2 MiB less 4 KiB: as large as the frame bound lets a text be, in round numbers.
inline constexpr std::size_t kMaxJsonTextBytes = 2 * 1024 * 1024 - 4 * 1024;

// The body of a ReceiveJSON: two strings, each with its u32 length.
constexpr std::size_t ReceiveJsonBodySize(std::size_t info_bytes, std::size_t text_bytes) {
  return 4 + info_bytes + 4 + text_bytes;
}

static_assert(Codec::WorstFrameSize(ReceiveJsonBodySize(kMaxRelayInfoBytes, kMaxJsonTextBytes)) <=
                  Session::kMaxFrameSize,
              "the largest relayed text must fit the frame bound of its receivers");

}  // namespace network
