// The body serializer: exact bytes of every writer, the readers and their length checks, and
// the command table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "network/command.h"
#include "network/command_header.h"
#include "network/serializer.h"
#include "test_data.h"

namespace {

using test_data::Bytes;
using test_data::WriterCase;

using network::MalformedCommand;
namespace serializer = network::serializer;

// Every case checks big-endian output. For example, 39391 is 0x99DF (153·256 + 223), and int16
// −300 is 65236, which is 0xFED4. A string is a 4-byte big-endian length followed by its raw
// bytes, inner zero bytes included.
TEST(Serializer, WritersGiveBigEndianBytes) {
  const WriterCase cases[] = {
      {"u8 0", serializer::Serialize(std::uint8_t{0}), Bytes({0x00})},
      {"u8 255", serializer::Serialize(std::uint8_t{255}), Bytes({0xFF})},
      {"s8 -128", serializer::Serialize(std::int8_t{-128}), Bytes({0x80})},
      {"u16 39391", serializer::Serialize(std::uint16_t{39391}), Bytes({0x99, 0xDF})},
      {"s16 -1", serializer::Serialize(std::int16_t{-1}), Bytes({0xFF, 0xFF})},
      {"s16 -300", serializer::Serialize(std::int16_t{-300}), Bytes({0xFE, 0xD4})},
      {"u32", serializer::Serialize(std::uint32_t{0x01020304}), Bytes({0x01, 0x02, 0x03, 0x04})},
      {"u32 max", serializer::Serialize(std::uint32_t{0xFFFFFFFF}), Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
      {"empty string", serializer::Serialize(std::string()), Bytes({0, 0, 0, 0})},
      {"string", serializer::Serialize(std::string("ab")), Bytes({0, 0, 0, 2, 'a', 'b'})},
      {"string with zero byte", serializer::Serialize(std::string("a\0b", 3)), Bytes({0, 0, 0, 3, 'a', 0, 'b'})},
      {"position (command 7)",
       serializer::Serialize(std::int16_t{-1}, std::int16_t{2}, std::int16_t{-300}, std::uint8_t{200}, std::int8_t{-5}),
       Bytes({0xFF, 0xFF, 0x00, 0x02, 0xFE, 0xD4, 0xC8, 0xFB})},
      {"fingerprint (command 8)", serializer::Serialize(std::string("xy"), std::uint16_t{2}, std::uint16_t{39391}),
       Bytes({0, 0, 0, 2, 'x', 'y', 0x00, 0x02, 0x99, 0xDF})},
      {"id and revision (command 12)", serializer::Serialize(std::uint32_t{7}, std::uint32_t{258}),
       Bytes({0, 0, 0, 7, 0, 0, 1, 2})},
      {"property change (command 19)", serializer::Serialize(std::uint32_t{163}, std::string("n")),
       Bytes({0, 0, 0, 0xA3, 0, 0, 0, 1, 'n'})},
      {"account entry with string", serializer::Serialize(std::uint16_t{164}, std::string("")),
       Bytes({0x00, 0xA4, 0, 0, 0, 0})},
      {"account entry with port", serializer::Serialize(std::uint16_t{241}, std::uint16_t{39391}),
       Bytes({0x00, 0xF1, 0x99, 0xDF})},
      {"compression head", serializer::Serialize(std::uint8_t{0xF0}, std::uint16_t{300}), Bytes({0xF0, 0x01, 0x2C})},
  };
  // WriterCase carries a label, so a failing case is named.
  for (const WriterCase& c : cases) EXPECT_EQ(c.written, c.expected) << c.what;
}

TEST(Serializer, ReverseBytes) {
  EXPECT_EQ(serializer::ReverseBytes(Bytes({1, 2, 3, 4})), Bytes({4, 3, 2, 1}));
  // An empty input gives an empty result.
  EXPECT_EQ(serializer::ReverseBytes(""), "");
}

// The tuple readers fill their outputs in argument order, return the count of bytes they read, and
// leave the input untouched.
TEST(Serializer, TupleReadersFillInWireOrderAndIgnoreTheRest) {
  // command 6 with two trailing bytes
  const std::string position = serializer::Serialize(std::uint32_t{42}, std::int16_t{-1}, std::int16_t{300},
                                                std::int16_t{-32768}, std::uint8_t{255}, std::int8_t{-128}) +
                               "zz";
  std::uint32_t id = 0;
  std::int16_t x = 0, y = 0, z = 0;
  std::uint8_t angle = 0;
  std::int8_t speed = 0;
  // 12 = 4 for the u32 + 3·2 for the int16s + 1 + 1; the trailing "zz" is not counted.
  EXPECT_EQ(serializer::Deserialize(position, id, x, y, z, angle, speed), 12u);
  EXPECT_EQ(id, 42u);
  EXPECT_EQ(x, -1);
  EXPECT_EQ(y, 300);
  EXPECT_EQ(z, -32768);
  EXPECT_EQ(angle, 255);
  EXPECT_EQ(speed, -128);

  // command 5: two strings and a u32
  const std::string common_key =
      serializer::Serialize(std::string(384, 'k'), std::string(384, 's'), std::uint32_t{0x01000002});
  std::string key, signature;
  std::uint32_t user = 0;
  // 780 = 4 + 384 + 4 + 384 + 4: two length prefixes, two 384-byte strings and the u32.
  EXPECT_EQ(serializer::Deserialize(common_key, key, signature, user), 4u + 384 + 4 + 384 + 4);
  EXPECT_EQ(key, std::string(384, 'k'));
  EXPECT_EQ(signature, std::string(384, 's'));
  EXPECT_EQ(user, 0x01000002u);

  // command 21 and the compression head
  std::string info, json;
  // 13 = (4 + 2) for "{}" plus (4 + 3) for "[1]".
  EXPECT_EQ(serializer::Deserialize(serializer::Serialize(std::string("{}"), std::string("[1]")), info, json), 13u);
  EXPECT_EQ(info, "{}");
  EXPECT_EQ(json, "[1]");
  std::uint8_t marker = 0;
  std::uint16_t length = 0;
  // 3 = 1 marker byte + 2 length bytes; 0xFFFE reads as 65534, the u16 not taken as signed.
  EXPECT_EQ(serializer::Deserialize(Bytes({0xF0, 0xFF, 0xFE}), marker, length), 3u);
  EXPECT_EQ(marker, 0xF0);
  EXPECT_EQ(length, 0xFFFE);
}

// Each single-type read removes its bytes from the front of the string, so successive calls walk
// the body.
TEST(Serializer, DestructiveReadersTakeFromTheFront) {
  // A command 11 style body read piece by piece.
  std::string body = serializer::Serialize(std::uint32_t{9}, std::uint32_t{3}) +
                     serializer::Serialize(std::uint16_t{2}) + serializer::Serialize(std::uint8_t{1}) +
                     serializer::Serialize(std::uint16_t{163}, std::string("name"));
  EXPECT_EQ(serializer::Deserialize<std::uint32_t>(body), 9u);
  EXPECT_EQ(serializer::Deserialize<std::uint32_t>(body), 3u);
  EXPECT_EQ(serializer::Deserialize<std::uint16_t>(body), 2u);
  EXPECT_EQ(serializer::Deserialize<std::uint8_t>(body), 1u);
  EXPECT_EQ(serializer::Deserialize<std::uint16_t>(body), 163u);
  EXPECT_EQ(serializer::Deserialize<std::string>(body), "name");
  // Six reads took 4+4+2+1+2+(4+4) = 21 bytes, the whole body.
  EXPECT_TRUE(body.empty());
}

struct FailureCase {
  const char* what;
  std::string body;
  // A plain function pointer, which the captureless lambdas below convert to.
  void (*read)(std::string&);
};

// A body too short for its layout raises MalformedCommand.
TEST(Serializer, ReadersRefuseBodiesTooShortForTheirLayout) {
  // The destructive readers fail and leave the body as it was.
  const FailureCase primitive_cases[] = {
      {"u32 from two bytes", Bytes({0, 7}), [](std::string& b) { serializer::Deserialize<std::uint32_t>(b); }},
      {"string of 10 with 6 bytes behind", Bytes({0, 0, 0, 10, 'a', 'b', 'c', 'd', 'e', 'f'}),
       [](std::string& b) { serializer::Deserialize<std::string>(b); }},
      {"string length cut short", Bytes({0, 0, 0}), [](std::string& b) { serializer::Deserialize<std::string>(b); }},
      {"u8 from nothing", "", [](std::string& b) { serializer::Deserialize<std::uint8_t>(b); }},
      {"u16 from one byte", Bytes({1}), [](std::string& b) { serializer::Deserialize<std::uint16_t>(b); }},
  };
  for (const FailureCase& c : primitive_cases) {
    std::string body = c.body;
    EXPECT_THROW(c.read(body), MalformedCommand) << c.what;
    // The body is compared after the throw: a failed read must not have consumed any bytes.
    EXPECT_EQ(body, c.body) << c.what;
  }

  std::string a, b;
  std::uint32_t u = 0, v = 0;
  std::int16_t x, y, z;
  std::uint8_t angle;
  std::int8_t speed;
  // "a" reads fine in 5 bytes; the second string claims 5 bytes but only 'x' follows.
  EXPECT_THROW(serializer::Deserialize(serializer::Serialize(std::string("a")) + Bytes({0, 0, 0, 5, 'x'}), a, b),
               MalformedCommand);
  // Two one-byte strings use 10 bytes; the u32 after them has no bytes left.
  EXPECT_THROW(serializer::Deserialize(serializer::Serialize(std::string("a"), std::string("b")), a, b, u), MalformedCommand);
  // 7 bytes, while two u32s need 8.
  EXPECT_THROW(serializer::Deserialize(Bytes({0, 0, 0, 1, 0, 0, 0}), u, v), MalformedCommand);
  // 11 zero bytes, while u32, three int16s, a u8 and an int8 need 12.
  EXPECT_THROW(serializer::Deserialize(std::string(11, '\0'), u, x, y, z, angle, speed), MalformedCommand);
  // A length that would wrap around when added to the offset.
  EXPECT_THROW(serializer::Deserialize(Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}), u, a), MalformedCommand);
}

TEST(Command, ConstructionAndConnectionClosedMaker) {
  const network::Command sent(network::CommandHeader::StageInfo, "body");
  EXPECT_EQ(sent.GetHeader(), network::CommandHeader::StageInfo);
  EXPECT_EQ(sent.GetBody(), "body");
  EXPECT_TRUE(sent.GetSession().expired());
  EXPECT_EQ(sent.GetEndpoint().address().to_string(), "0.0.0.0");
  EXPECT_EQ(sent.GetEndpoint().port(), 0);
  EXPECT_TRUE(sent.GetEndpoint().address().is_v4());

  const boost::asio::ip::udp::endpoint sender(boost::asio::ip::make_address("10.1.2.3"), 4000);
  // The endpoint form is for datagrams, whose replies need the sender's address.
  const network::Command datagram(network::CommandHeader::ServerInfoRequest, "", sender);
  EXPECT_EQ(datagram.GetEndpoint(), sender);

  // MakeCommand(id) builds a ConnectionClosed whose body is the id as a big-endian u32: 7 gives 00
  // 00 00 07.
  const network::Command closed = network::MakeCommand(7);
  EXPECT_EQ(closed.GetHeader(), network::CommandHeader::ConnectionClosed);
  EXPECT_EQ(closed.GetBody(), Bytes({0, 0, 0, 7}));
}

// FindCommandInfo must return the address of the table entry itself. With a duplicated header, one
// of its entries would fail that identity check.
TEST(CommandTable, HoldsEveryHeaderOnceWithItsDirection) {
  std::set<int> headers;
  std::set<std::string_view> names;
  for (const network::CommandInfo& info : network::CommandTable()) {
    headers.insert(static_cast<int>(info.header));
    names.insert(info.name);
    EXPECT_EQ(network::FindCommandInfo(static_cast<int>(info.header)), &info);
  }
  std::set<int> expected;
  // Expected headers are 1 to 21, 224 and 0x100, and nothing else.
  for (int h = 1; h <= 21; ++h) expected.insert(h);
  expected.insert(224);
  expected.insert(0x100);  // the server session's report of a malformed piece, never on the wire
  EXPECT_EQ(headers, expected);
  // A repeated name would shrink the set below the table's size.
  EXPECT_EQ(names.size(), network::CommandTable().size());

  EXPECT_EQ(network::FindCommandInfo(1)->direction, network::CommandDirection::Local);
  EXPECT_EQ(network::FindCommandInfo(20)->direction, network::CommandDirection::ClientToServer);
  EXPECT_EQ(network::FindCommandInfo(21)->direction, network::CommandDirection::ServerToClient);
  EXPECT_EQ(network::FindCommandInfo(224)->direction, network::CommandDirection::Datagram);
  EXPECT_EQ(network::FindCommandInfo(0x100)->direction, network::CommandDirection::Local);
  EXPECT_EQ(network::CommandName(network::CommandHeader::ReceiveJSON), "ReceiveJSON");
  // Headers missing from the table give nullptr rather than an entry.
  EXPECT_EQ(network::FindCommandInfo(0), nullptr);
  EXPECT_EQ(network::FindCommandInfo(0xF0), nullptr);
  // For an unknown header the name falls back to "0x" plus eight uppercase hex digits: 0xE5 gives
  // "0x000000E5".
  EXPECT_EQ(network::CommandName(0xE5), "0x000000E5");
}

}  // namespace
