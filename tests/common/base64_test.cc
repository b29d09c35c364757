#include "common/base64.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct Case {
  std::string bytes;
  std::string text;
};

TEST(Base64, EncodesAndDecodesKnownValues) {
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.text;
    EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, DecodeSkipsWhiteSpaceAndPaddingAnywhere) {
  const Case cases[] = {
      {"foobar", "Zm9v\nYmFy"},
      {"foobar", " Zm\t9v\r\nYm\vFy\f"},
      {"f", "Zg"},     // closing '=' missing
      {"fo", "Zm8"},
      {"foob", "Zm=9vYg"},  // '=' in the middle is skipped like white space
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, DecodeRejectsCharactersOutsideTheAlphabet) {
  const std::string bad[] = {"Zm9v-", "_Zm9v", "Zm*v", std::string("Zm\x80v"), std::string("Z\0g", 3)};
  for (const auto& text : bad) {
    try {
      Base64Decode(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "This contains characters not legal in a base64 encoded string.");
    }
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    EXPECT_EQ(Base64Encode(bytes).size(), (bytes.size() + 2) / 3 * 4);
    bytes += static_cast<char>(i * 37);
  }
}

}  // namespace
