// The frame around a command's bytes on its own: byte stuffing with its terminator, and LZ4
// blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "network/framing.h"
#include "network/malformed_command.h"
#include "test_data.h"

namespace {

using test_data::Bytes;
using test_data::Noise;
using test_data::Text;

using network::MalformedCommand;
namespace framing = network::framing;

TEST(Framing, UnstuffingRules) {
  EXPECT_EQ(framing::Unescape(Bytes({0x7D, 0x5E, 0x7D, 0x5D})), Bytes({0x7E, 0x7D}));
  // A 0x7D takes whatever byte follows, XOR 0x20; one at the very end is dropped.
  EXPECT_EQ(framing::Unescape(Bytes({0x41, 0x7D, 0x41, 0x7D})), Bytes({0x41, 0x61}));
  // The second 0x7D is taken as the escaped byte, 0x7D ^ 0x20 = 0x5D, and not as a new escape.
  EXPECT_EQ(framing::Unescape(Bytes({0x7D, 0x7D})), Bytes({0x5D}));
  EXPECT_EQ(framing::Escape(Bytes({0x7E, 0x00, 0x7D})), Bytes({0x7D, 0x5E, 0x00, 0x7D, 0x5D}));
  // An empty message frames to the terminator alone.
  EXPECT_EQ(framing::MakeFrame(""), Bytes({0x7E}));
  const std::string noise = Noise(5000, 1);
  EXPECT_EQ(framing::Unescape(framing::Escape(noise)), noise);
}

TEST(Framing, BlocksDecompressIntoTheirBytes) {
  const std::vector<std::string> cases = {"", "\x14", Text(300), Text(65535), Noise(5000, 2),
                                          std::string(1000, '\0')};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    const std::string block = framing::Compress(bytes);
    // Bound on LZ4 growth; for the 5000 noise bytes it allows at most 5000 + 19 + 16 = 5035.
    EXPECT_LE(block.size(), bytes.size() + bytes.size() / 255 + 16);
    // Decompress is given the exact original size, which the damaged cases below get wrong on
    // purpose.
    EXPECT_EQ(framing::Decompress(block, bytes.size()), bytes);
  }
}

TEST(Framing, DamagedBlocksAreRefused) {
  const std::string bytes = Text(300);
  const std::string block = framing::Compress(bytes);
  struct Case {
    const char* name;
    std::string block;
    std::size_t size;
  };
  // An announced size one byte under or over, a truncated block, no block and non-LZ4 bytes must
  // all throw MalformedCommand instead of returning partial output.
  const std::vector<Case> cases = {
      {"announced one byte short", block, bytes.size() - 1},
      {"announced one byte long", block, bytes.size() + 1},
      {"cut short", block.substr(0, block.size() - 5), bytes.size()},
      {"no block", "", bytes.size()},
      {"not a block", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), bytes.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(framing::Decompress(c.block, c.size), MalformedCommand);
  }
}

}  // namespace
