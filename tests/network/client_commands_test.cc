// The bodies of the client's commands: their exact bytes, the readers giving back what the
// builders wrote, and the readers refusing a body too short for its layout.
#include <gtest/gtest.h>

#include <string>

#include "network/client_commands.h"
#include "network/malformed_command.h"
#include "test_data.h"

namespace {

using test_data::Bytes;
using test_data::WriterCase;

TEST(ClientCommands, BodiesHaveTheirWireLayout) {
  // Texts are a u32 big-endian length and then their bytes. AccountData puts a u16 code before
  // each field (0xA3, 0xA4, 0xA5 for the texts, 0xF1 for the port) and leaves out empty texts
  // entirely, as the port-alone case shows; 39391 is 0x99DF. UpdatePosition holds x, y, z as
  // big-endian i16, so -300 becomes 0xFED4, followed by one byte each for angle (200 = 0xC8) and
  // speed (-5 = 0xFB).
  const WriterCase cases[] = {
      {"ClientFingerprint", network::ClientFingerprintBody("ab", network::kClientVersion, 0x1234),
       Bytes({0, 0, 0, 2, 'a', 'b', 0x00, 0x02, 0x12, 0x34})},
      {"AccountData with every text", network::AccountDataBody("n", "t", "m", 39391),
       Bytes({0x00, 0xA3, 0, 0, 0, 1, 'n', 0x00, 0xA4, 0, 0, 0, 1, 't', 0x00, 0xA5, 0, 0, 0, 1, 'm', 0x00, 0xF1, 0x99,
              0xDF})},
      {"AccountData with the port alone", network::AccountDataBody("", "", "", 1), Bytes({0x00, 0xF1, 0x00, 0x01})},
      {"UpdatePosition", network::UpdatePositionBody({-1, 2, -300, 200, -5}),
       Bytes({0xFF, 0xFF, 0x00, 0x02, 0xFE, 0xD4, 0xC8, 0xFB})},
      {"PlayerUpdateRequest", network::PlayerUpdateRequestBody(0x01020304, 7),
       Bytes({0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x07})},
      {"AccountPropertyChange", network::AccountPropertyChangeBody(163, "Bob"),
       Bytes({0x00, 0x00, 0x00, 0xA3, 0, 0, 0, 3, 'B', 'o', 'b'})},
  };
  // Each case streams its name, so a failing comparison says which builder differed.
  for (const WriterCase& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

TEST(ClientCommands, ReadersGiveBackWhatTheBuildersWrote) {
  const network::ClientFingerprint fingerprint =
      network::ReadClientFingerprint(network::ClientFingerprintBody(std::string(64, 'd'), 3, 40000));
  EXPECT_EQ(fingerprint.digest, std::string(64, 'd'));
  EXPECT_EQ(fingerprint.version, 3);
  EXPECT_EQ(fingerprint.udp_port, 40000);

  // 255 and -128 are the ends of the one-byte unsigned angle and signed speed ranges, and both
  // must survive the single byte each gets.
  const PlayerPosition position = network::ReadUpdatePosition(network::UpdatePositionBody({-7, 8, 300, 255, -128}));
  EXPECT_EQ(position.x, -7);
  EXPECT_EQ(position.y, 8);
  EXPECT_EQ(position.z, 300);
  EXPECT_EQ(position.angle, 255);
  EXPECT_EQ(position.speed, -128);

  const network::PlayerUpdateRequest request =
      network::ReadPlayerUpdateRequest(network::PlayerUpdateRequestBody(0xFFFFFFFF, 9));
  EXPECT_EQ(request.user_id, 0xFFFFFFFFu);
  EXPECT_EQ(request.known_revision, 9u);

  // The embedded zero byte shows the value is read by its length prefix and not up to a
  // terminator.
  const network::AccountPropertyChange change =
      network::ReadAccountPropertyChange(network::AccountPropertyChangeBody(165, std::string("a\0b", 3)));
  EXPECT_EQ(change.field, 165u);
  EXPECT_EQ(change.value, std::string("a\0b", 3));
}

// A reader, wrapped so its result is dropped, paired with a body it must refuse.
struct ShortCase {
  const char* what;
  void (*read)(const std::string& body);
  std::string body;
};

TEST(ClientCommands, ShortBodiesAreMalformed) {
  // ClientFingerprintBody("ab", ...) is 10 bytes, so the first 8 keep digest and version but lose
  // the port; in the second case the length 0x40 claims 64 digest bytes where only two follow.
  const ShortCase cases[] = {
      {"ClientFingerprint without its port", [](const std::string& b) { network::ReadClientFingerprint(b); },
       network::ClientFingerprintBody("ab", 2, 1).substr(0, 8)},
      {"ClientFingerprint whose digest runs past the body",
       [](const std::string& b) { network::ReadClientFingerprint(b); }, Bytes({0, 0, 0, 0x40, 's', 'h'})},
      {"UpdatePosition, 3 of 8 bytes", [](const std::string& b) { network::ReadUpdatePosition(b); },
       Bytes({0x00, 0x01, 0x00})},
      {"PlayerUpdateRequest, 7 of 8 bytes", [](const std::string& b) { network::ReadPlayerUpdateRequest(b); },
       Bytes({0, 0, 0, 1, 0, 0, 0})},
      {"AccountPropertyChange whose text runs past the body",
       [](const std::string& b) { network::ReadAccountPropertyChange(b); },
       Bytes({0x00, 0x00, 0x00, 0xA3, 0, 0, 0, 9, 'B', 'o', 'b'})},
  };
  for (const ShortCase& c : cases) {
    EXPECT_THROW(c.read(c.body), network::MalformedCommand) << c.what;
  }
}

}  // namespace
