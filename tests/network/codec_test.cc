// The frame codec without sockets: layers, the compression rule, byte stuffing, the cipher
// streams and the pieces that are dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/codec.h"
#include "network/encrypter.h"
#include "network/framing.h"
#include "network/malformed_command.h"
#include "test_data.h"

namespace {

using test_data::Bytes;
using test_data::Text;
using test_data::Noise;

using network::CommandHeader;
using network::Encrypter;
using network::MalformedCommand;
namespace Codec = network::Codec;
namespace framing = network::framing;

// The piece of a frame: the frame without its terminator, which must be its only 0x7E.
std::string_view Piece(const std::string& frame) {
  EXPECT_FALSE(frame.empty());
  EXPECT_EQ(static_cast<unsigned char>(frame.back()), 0x7E);
  EXPECT_EQ(frame.find('\x7E'), frame.size() - 1);
  return std::string_view(frame).substr(0, frame.size() - 1);
}

// Two ends of one connection: a's encryption stream is b's decryption stream and back.
struct Pair {
  Pair() {
    const std::string key = Noise(32, 99);
    a.InstallCommonKey(key);
    b.InstallCommonKey(key);
  }
  Encrypter a, b;
};

TEST(Codec, PlainFrameIsHeaderAndBodyStuffed) {
  Encrypter unused;
  EXPECT_EQ(Codec::Encode(CommandHeader::UpdatePosition, Bytes({0x7E, 0x7D, 0x41}), nullptr),
            Bytes({0x07, 0x7D, 0x5E, 0x7D, 0x5D, 0x41, 0x7E}));
  EXPECT_EQ(Codec::Encode(CommandHeader::CommonKeyAck, "", nullptr), Bytes({0x02, 0x7E}));
  // Only the low byte of the header goes on the wire.
  EXPECT_EQ(Codec::Encode(static_cast<CommandHeader>(0x1E0), "", nullptr), Bytes({0xE0, 0x7E}));
  // The layer markers are no headers.
  EXPECT_THROW(Codec::Encode(static_cast<CommandHeader>(0xF0), "", nullptr), std::invalid_argument);
  EXPECT_THROW(Codec::Encode(static_cast<CommandHeader>(0x1F1), "x", nullptr), std::invalid_argument);

  const Codec::Decoded decoded = Codec::Decode(Bytes({0x07, 0x7D, 0x5E, 0x7D, 0x5D, 0x41}), unused);
  EXPECT_EQ(decoded.header, 7);
  EXPECT_EQ(decoded.body, Bytes({0x7E, 0x7D, 0x41}));
  EXPECT_FALSE(decoded.encrypted);
}

TEST(Codec, StuffedBodyDoublesAndComesBack) {
  Encrypter unused;
  std::string body;
  for (int i = 0; i < 64; ++i) body.push_back(i % 3 ? '\x7E' : '\x7D');
  const std::string frame = Codec::Encode(CommandHeader::SendJSON, body, nullptr);
  EXPECT_EQ(frame.size(), 1 + 2 * body.size() + 1);
  EXPECT_EQ(Codec::Decode(Piece(frame), unused).body, body);
}

TEST(Codec, CompressionStartsAtOneHundredBodyBytes) {
  Encrypter unused;
  const std::string frame99 = Codec::Encode(CommandHeader::SendJSON, Text(99), nullptr);
  EXPECT_EQ(frame99, framing::MakeFrame("\x14" + Text(99)));

  const std::string frame100 = Codec::Encode(CommandHeader::SendJSON, Text(100), nullptr);
  EXPECT_EQ(static_cast<unsigned char>(frame100[0]), Codec::kCompressed);
  EXPECT_EQ(framing::Unescape(Piece(frame100)).substr(1, 2), Bytes({0x00, 101}));
  EXPECT_LT(frame100.size(), frame99.size());
  const Codec::Decoded decoded = Codec::Decode(Piece(frame100), unused);
  EXPECT_EQ(decoded.header, 20);
  EXPECT_EQ(decoded.body, Text(100));
}

TEST(Codec, CompressionKeptOnlyWhenTheBlockIsTwoBytesShorter) {
  // Look for bodies whose LZ4 block is exactly one and exactly two bytes shorter than the
  // message: noise with a run of one byte inside, of varying length.
  Encrypter unused;
  bool found_one = false, found_two = false;
  for (unsigned seed = 0; seed < 4000 && !(found_one && found_two); ++seed) {
    const std::size_t size = 100 + seed % 200;
    std::string body = Noise(size, seed);
    const std::size_t repeated = 4 + seed % 23;
    std::fill(body.begin() + 20, body.begin() + 20 + static_cast<long>(repeated), 'r');
    const std::string message = "\x14" + body;
    const std::size_t block = framing::Compress(message).size();
    const std::string frame = Codec::Encode(CommandHeader::SendJSON, body, nullptr);
    if (block + 2 == message.size()) {
      found_two = true;
      // Kept: the frame is 0xF0, u16 length, block; one byte longer than without the layer.
      const std::string wire = framing::Unescape(Piece(frame));
      EXPECT_EQ(static_cast<unsigned char>(wire[0]), Codec::kCompressed);
      EXPECT_EQ(wire.size(), message.size() + 1);
    } else if (block + 1 == message.size()) {
      found_one = true;
      EXPECT_EQ(frame, framing::MakeFrame(message));
    } else {
      continue;
    }
    EXPECT_EQ(Codec::Decode(Piece(frame), unused).body, body);
  }
  EXPECT_TRUE(found_one);
  EXPECT_TRUE(found_two);
}

TEST(Codec, LongMessagesAndNoiseGoUncompressed) {
  Encrypter unused;
  // 65,535 bytes of message still fit the length field; 65,536 do not.
  const std::string limit = Codec::Encode(CommandHeader::SendJSON, Text(65534), nullptr);
  EXPECT_EQ(static_cast<unsigned char>(limit[0]), Codec::kCompressed);
  EXPECT_EQ(Codec::Decode(Piece(limit), unused).body, Text(65534));
  const std::string over = Codec::Encode(CommandHeader::SendJSON, Text(65535), nullptr);
  EXPECT_EQ(over, framing::MakeFrame("\x14" + Text(65535)));

  const std::string big = Codec::Encode(CommandHeader::SendJSON, Text(70000), nullptr);
  EXPECT_EQ(big[0], '\x14');
  EXPECT_EQ(Codec::Decode(Piece(big), unused).body, Text(70000));

  const std::string noise = Noise(1000, 5);
  EXPECT_EQ(Codec::Encode(CommandHeader::SendJSON, noise, nullptr), framing::MakeFrame("\x14" + noise));
}

TEST(Codec, EncryptedFramesRunOneStreamPerDirection) {
  Pair pair;
  Encrypter reference;  // replays the a->b stream in one call
  reference.InstallCommonKey(pair.a.GetCommonKey());

  const std::vector<std::string> bodies = {"", "x", Text(300), Noise(90, 3), Text(70000), "last"};
  std::string plain_stream, cipher_stream;
  for (const std::string& body : bodies) {
    const std::string frame = Codec::Encode(CommandHeader::SendJSON, body, &pair.a);
    const std::string wire = framing::Unescape(Piece(frame));
    ASSERT_EQ(static_cast<unsigned char>(wire[0]), Codec::kEncrypted);
    cipher_stream += wire.substr(1);
    // Traffic the other way between frames must not disturb this direction.
    const std::string back = Codec::Encode(CommandHeader::StageInfo, "reply", &pair.b);
    EXPECT_EQ(Codec::Decode(Piece(back), pair.a).body, "reply");

    const Codec::Decoded decoded = Codec::Decode(Piece(frame), pair.b);
    EXPECT_TRUE(decoded.encrypted);
    EXPECT_EQ(decoded.header, 20);
    EXPECT_EQ(decoded.body, body);
    plain_stream += reference.Decrypt(wire.substr(1));
  }
  EXPECT_EQ(reference.GetCommonKey(), pair.a.GetCommonKey());
  // The ciphertext of all frames is one CFB stream: decrypting it in one call gives the
  // layered messages; a frame encrypted afresh would not.
  Encrypter one_call;
  one_call.InstallCommonKey(pair.a.GetCommonKey());
  EXPECT_EQ(one_call.Decrypt(cipher_stream), plain_stream);
  EXPECT_EQ(plain_stream.substr(0, 1), "\x14");
  const std::string same_again = Codec::Encode(CommandHeader::SendJSON, "", &pair.a);
  EXPECT_NE(framing::Unescape(Piece(same_again)),
            framing::Unescape(Piece(Codec::Encode(CommandHeader::SendJSON, "", &pair.a))));
}

TEST(Codec, EncryptedLayerIsDecodedWhateverTheReceiverSends) {
  // An unencrypted frame and an encrypted one decode with the same receiver.
  Pair pair;
  EXPECT_FALSE(Codec::Decode(Piece(Codec::Encode(CommandHeader::WriteLimit, "ab", nullptr)), pair.b).encrypted);
  EXPECT_TRUE(Codec::Decode(Piece(Codec::Encode(CommandHeader::WriteLimit, "ab", &pair.a)), pair.b).encrypted);
}

struct DropCase {
  const char* what;
  std::string piece;
  const char* error;
};

TEST(Codec, MalformedPiecesAreRefused) {
  Encrypter receiver;
  const std::string block = framing::Compress("\x14" + Text(300));
  const DropCase cases[] = {
      {"empty", "", "Too short data"},
      {"unstuffs to nothing", Bytes({0x7D}), "Too short data"},
      {"encryption marker alone", Bytes({0xF1}), "Too short data"},
      {"compression head cut short", Bytes({0xF0, 0x01}), "Too short data"},
      {"compression head alone", Bytes({0xF0, 0x00, 0x10}), "LZ4"},
      {"block decompressing to nothing", Bytes({0xF0, 0x00, 0x00, 0x00}), "Too short data"},
      {"garbage block", Bytes({0xF0, 0x00, 0x20, 0xFF, 0xFF, 0xFF, 0x01}), "LZ4"},
      {"block shorter than announced", framing::Escape(Bytes({0xF0, 0x01, 0x2E}) + block), "LZ4"},
      {"block longer than announced", framing::Escape(Bytes({0xF0, 0x01, 0x2C}) + block), "LZ4"},
      {"block cut short", framing::Escape(Bytes({0xF0, 0x01, 0x2D}) + block.substr(0, block.size() - 5)), "LZ4"},
  };
  // The block is for 301 bytes (0x012D); the cases around it announce other sizes.
  ASSERT_EQ(Codec::Decode(framing::Escape(Bytes({0xF0, 0x01, 0x2D}) + block), receiver).body, Text(300));
  for (const DropCase& c : cases) {
    try {
      Codec::Decode(c.piece, receiver);
      ADD_FAILURE() << c.what << ": decoded";
    } catch (const MalformedCommand& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << c.what << ": " << error.what();
    }
  }
}

TEST(Codec, DroppedEncryptedPieceKeepsTheStreamInStep) {
  Pair pair;
  // An encrypted compression head that is too short, then a good frame.
  std::string short_head = Bytes({0xF0, 0x00});
  pair.a.Encrypt(reinterpret_cast<unsigned char*>(short_head.data()), short_head.size());
  EXPECT_THROW(Codec::Decode(framing::Escape("\xF1" + short_head), pair.b), MalformedCommand);
  const std::string frame = Codec::Encode(CommandHeader::StageInfo, Text(500), &pair.a);
  EXPECT_EQ(Codec::Decode(Piece(frame), pair.b).body, Text(500));
}

}  // namespace
