// libFuzzer target over the frame decoder and every body reader. The first input byte picks
// what the rest is:
//   0  a received byte stream, split at 0x7E like a session splits it
//   1  a body that must come back unchanged through encode and decode
//   2  a body whose frame is damaged at the positions the last bytes name before decoding
//   3  a body for the readers alone
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "network/codec.h"
#include "network/command_header.h"
#include "network/encrypter.h"
#include "network/framing.h"
#include "network/malformed_command.h"
#include "network/serializer.h"

namespace {

using network::CommandHeader;
using network::MalformedCommand;
namespace Codec = network::Codec;
namespace framing = network::framing;
namespace serializer = network::serializer;

const std::string kKey(32, '\x5A');

template <class... T>
void Try(std::string_view body, T... fields) {
  try {
    const std::size_t used = serializer::Deserialize(body, fields...);
    if (used > body.size()) std::abort();
  } catch (const MalformedCommand&) {
  }
}

// Reads a field list of commands 11 and 17: u16 code, then the value its code names.
void ReadFields(std::string body) {
  try {
    while (!body.empty()) {
      switch (serializer::Deserialize<std::uint16_t>(body)) {
        case 2:
          serializer::Deserialize<std::uint8_t>(body);
          break;
        case 241:
          serializer::Deserialize<std::uint16_t>(body);
          break;
        default:
          serializer::Deserialize<std::string>(body);
          break;
      }
    }
  } catch (const MalformedCommand&) {
  }
}

void ReadBody(int header, const std::string& body) {
  std::string s1, s2;
  std::uint32_t u1 = 0, u2 = 0;
  std::uint16_t w1 = 0, w2 = 0;
  std::uint8_t b = 0;
  std::int16_t x = 0, y = 0, z = 0;
  std::int8_t speed = 0;
  switch (header) {
    case 5: Try(body, s1, s2, u1); break;
    case 6: Try(body, u1, x, y, z, b, speed); break;
    case 7: Try(body, x, y, z, b, speed); break;
    case 8: Try(body, s1, w1, w2); break;
    case 11:
      try {
        std::string rest = body;
        serializer::Deserialize<std::uint32_t>(rest);
        serializer::Deserialize<std::uint32_t>(rest);
        ReadFields(rest);
      } catch (const MalformedCommand&) {
      }
      break;
    case 12: case 13: Try(body, u1, u2); break;
    case 14: Try(body, w1); break;
    case 16: Try(body, u1); break;
    case 17: ReadFields(body); break;
    case 18: Try(body, s1); break;
    case 19: Try(body, u1, s1); break;
    case 21: Try(body, s1, s2); break;
    default:
      Try(body, b);
      Try(body, b, w1);
      Try(body, s1);
      break;
  }
}

void DecodeStream(std::string_view stream, network::Encrypter& receiver) {
  std::size_t start = 0;
  for (std::size_t end = stream.find('\x7E'); end != std::string_view::npos; end = stream.find('\x7E', start)) {
    try {
      const Codec::Decoded decoded = Codec::Decode(stream.substr(start, end - start), receiver);
      if (decoded.header < 0 || decoded.header > 0xFF) std::abort();
      ReadBody(decoded.header, decoded.body);
    } catch (const MalformedCommand&) {
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Made once (drawing a random key is slow), restarted for every input.
  static network::Encrypter sender, receiver;
  sender.InstallCommonKey(kKey);
  receiver.InstallCommonKey(kKey);

  switch (data[0] % 4) {
    case 0:
      DecodeStream(input, receiver);
      break;
    case 1:
    case 2: {
      if (input.size() < 2) return 0;
      const auto header = static_cast<CommandHeader>(static_cast<unsigned char>(input[0]));
      const bool encrypt = input[1] & 1;
      std::string_view body = input.substr(2);
      std::string_view damage;
      if (data[0] % 4 == 2) {
        const std::size_t count = std::min<std::size_t>(body.size(), 4);
        damage = body.substr(body.size() - count);
        body = body.substr(0, body.size() - count);
      }
      const unsigned char header_byte = static_cast<unsigned char>(input[0]);
      if (header_byte == Codec::kCompressed || header_byte == Codec::kEncrypted) {
        try {
          Codec::Encode(header, body, nullptr);
          std::abort();  // a layer marker as header must be refused
        } catch (const std::invalid_argument&) {
        }
        return 0;
      }
      std::string frame = Codec::Encode(header, body, encrypt ? &sender : nullptr);
      if (frame.empty() || frame.back() != '\x7E' || frame.find('\x7E') != frame.size() - 1) std::abort();
      if (damage.empty()) {
        const Codec::Decoded decoded = Codec::Decode(std::string_view(frame).substr(0, frame.size() - 1), receiver);
        if (decoded.header != static_cast<unsigned char>(input[0]) || decoded.body != body ||
            decoded.encrypted != encrypt) {
          std::abort();
        }
        ReadBody(decoded.header, decoded.body);
      } else {
        for (unsigned char d : damage) frame[(d * 7u) % frame.size()] ^= static_cast<char>(d | 1);
        DecodeStream(frame, receiver);
      }
      break;
    }
    case 3:
      for (int header = 0; header <= 21; ++header) ReadBody(header, std::string(input));
      ReadFields(std::string(input));
      if (framing::Unescape(framing::Escape(input)) != input) std::abort();
      framing::Unescape(input);
      break;
  }
  return 0;
}
