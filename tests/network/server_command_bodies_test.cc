// The bodies of the server's commands: their exact bytes, the readers giving back what the
// builders wrote, bytes behind a layout left alone, and the readers refusing a body too short
// for its layout.
#include <gtest/gtest.h>

#include <string>

#include "network/malformed_command.h"
#include "network/server_command_bodies.h"
#include "test_data.h"

namespace {

using test_data::Bytes;
using test_data::WriterCase;

// Each builder's bytes follow the serializer layout. CommonKey has two length-prefixed strings and
// then the user id. PlayerPosition has a u32 id and then int16 x, y, z, a u8 and an int8: 200 is
// 0xC8 and −5 is 0xFB. WriteLimit is a u16, so 200 is 00 C8.
TEST(ServerCommandBodies, BodiesHaveTheirWireLayout) {
  const WriterCase cases[] = {
      {"CommonKey", network::CommonKeyBody("ke", "s", 0x01020304),
       Bytes({0, 0, 0, 2, 'k', 'e', 0, 0, 0, 1, 's', 0x01, 0x02, 0x03, 0x04})},
      {"PlayerPosition", network::PlayerPositionBody(7, {-1, 2, -300, 200, -5}),
       Bytes({0, 0, 0, 7, 0xFF, 0xFF, 0x00, 0x02, 0xFE, 0xD4, 0xC8, 0xFB})},
      {"PlayerUpdateNotify", network::PlayerUpdateNotifyBody(0x01020304, 9),
       Bytes({0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x09})},
      {"WriteLimit", network::WriteLimitBody(200), Bytes({0x00, 0xC8})},
      {"ClientVersionError", network::ClientVersionErrorBody(1), Bytes({0, 0, 0, 1})},
      {"StageInfo", network::StageInfoBody("stage:a"), Bytes({0, 0, 0, 7, 's', 't', 'a', 'g', 'e', ':', 'a'})},
      {"ReceiveJSON", network::ReceiveJSONBody("{}", "1"), Bytes({0, 0, 0, 2, '{', '}', 0, 0, 0, 1, '1'})},
  };
  // Each mismatch is reported with the case's label.
  for (const WriterCase& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

// A 384-byte key, a signature with a zero byte inside, and the u32 maximum all come back
// unchanged.
TEST(ServerCommandBodies, ReadersGiveBackWhatTheBuildersWrote) {
  const network::CommonKey key =
      network::ReadCommonKey(network::CommonKeyBody(std::string(384, 'k'), std::string("s\0g", 3), 0xFFFFFFFF));
  EXPECT_EQ(key.encrypted_key, std::string(384, 'k'));
  EXPECT_EQ(key.signature, std::string("s\0g", 3));
  EXPECT_EQ(key.user_id, 0xFFFFFFFFu);

  const network::PlayerPositionOf moved =
      network::ReadPlayerPosition(network::PlayerPositionBody(42, {-7, 8, 300, 255, -128}));
  EXPECT_EQ(moved.user_id, 42u);
  // The position's extremes, 255 for the u8 and −128 for the int8, check that neither field is
  // widened with the wrong sign.
  EXPECT_EQ(moved.position, (PlayerPosition{-7, 8, 300, 255, -128}));

  const network::PlayerUpdateNotify notify = network::ReadPlayerUpdateNotify(network::PlayerUpdateNotifyBody(5, 3));
  EXPECT_EQ(notify.user_id, 5u);
  EXPECT_EQ(notify.revision, 3u);

  // The name is carried as length-prefixed bytes, so multibyte UTF-8 text returns intact.
  EXPECT_EQ(network::ReadStageInfo(network::StageInfoBody("stage:ナギサ町")), "stage:ナギサ町");

  const network::ReceivedJson received = network::ReadReceiveJSON(network::ReceiveJSONBody("{\"id\":\"7\"}", ""));
  EXPECT_EQ(received.info, "{\"id\":\"7\"}");
  EXPECT_EQ(received.json, "");
}

// Each reader stops at the end of its layout, so appended bytes change nothing.
TEST(ServerCommandBodies, BytesBehindTheLayoutAreIgnored) {
  // "tail" follows the 8 bytes of id and revision.
  EXPECT_EQ(network::ReadPlayerUpdateNotify(network::PlayerUpdateNotifyBody(4, 6) + "tail").revision, 6u);
  EXPECT_EQ(network::ReadStageInfo(network::StageInfoBody("ok") + Bytes({0, 0})), "ok");
  // Only the "k" after the two strings is extra.
  EXPECT_EQ(network::ReadReceiveJSON(network::ReceiveJSONBody("i", "j") + "k").json, "j");
}

struct ShortCase {
  const char* what;
  void (*read)(const std::string& body);
  std::string body;
};

// Each body stops before its layout ends. CommonKey cut at 12 keeps both 5-byte strings but only 2
// of the id's 4 bytes. The key length 0x180 is 384 with one byte behind it. PlayerUpdateNotify
// needs 8 bytes. The StageInfo length of 10 has 5 bytes behind it. ReceiveJSON gets just one
// string.
TEST(ServerCommandBodies, ShortBodiesAreMalformed) {
  const ShortCase cases[] = {
      {"CommonKey without its user id", [](const std::string& b) { network::ReadCommonKey(b); },
       network::CommonKeyBody("k", "s", 1).substr(0, 12)},
      {"CommonKey whose key runs past the body", [](const std::string& b) { network::ReadCommonKey(b); },
       Bytes({0, 0, 1, 0x80, 'k'})},
      {"PlayerPosition, 11 of 12 bytes", [](const std::string& b) { network::ReadPlayerPosition(b); },
       network::PlayerPositionBody(1, {}).substr(0, 11)},
      {"PlayerUpdateNotify, a u16 alone", [](const std::string& b) { network::ReadPlayerUpdateNotify(b); },
       Bytes({0x00, 0x01})},
      {"StageInfo, 2 bytes", [](const std::string& b) { network::ReadStageInfo(b); }, Bytes({0x00, 0x00})},
      {"StageInfo whose name runs past the body", [](const std::string& b) { network::ReadStageInfo(b); },
       Bytes({0, 0, 0, 10, 's', 'h', 'o', 'r', 't'})},
      {"ReceiveJSON without its text", [](const std::string& b) { network::ReadReceiveJSON(b); },
       network::StageInfoBody("{}")},
  };
  for (const ShortCase& c : cases) {
    EXPECT_THROW(c.read(c.body), network::MalformedCommand) << c.what;
  }
}

}  // namespace
