/*
 * Tests the unicode conversions: round trips between UTF-8 and wide text and through the ANSI
 * form, U+FFFD for ill-formed input, surrogates from wide text, and CP932 decoding.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

namespace {

TEST(Unicode, Utf8AndWideRoundTrip) {
  const std::string texts[] = {
      "", "plain", std::string("nul\0inside", 10), "ナギサ町", "stage:入道雲のある風景", "\xF0\x9F\x98\x80 emoji",
  };
  for (const auto& t : texts) {
    EXPECT_EQ(unicode::Utf16ToUtf8(unicode::Utf8ToUtf16(t)), t);
    EXPECT_EQ(unicode::Utf8ToAnsi(unicode::AnsiToUtf8(t)), t);
  }
  EXPECT_EQ(unicode::Utf8ToUtf16("ナギサ"), L"ナギサ");
  // The embedded NUL is converted rather than ending the text, so the size stays 3.
  EXPECT_EQ(unicode::Utf8ToUtf16(std::string("a\0b", 3)).size(), 3u);
}

TEST(Unicode, IllFormedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::wstring out;
  };
  // Each byte of an ill-formed sequence becomes its own U+FFFD, so the expected counts match the
  // input lengths.
  const Case cases[] = {
      {"\xff", L"\xFFFD"},
      {"a\x80z", L"a\xFFFDz"},
      {"\xE3\x83", L"\xFFFD\xFFFD"},          // truncated three-byte sequence
      {"\xC0\xAF", L"\xFFFD\xFFFD"},          // overlong '/'
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::Utf8ToUtf16(c.in), c.out);
  EXPECT_EQ(unicode::AnsiToUtf8("a\xffz"), "a\xEF\xBF\xBDz");
}

TEST(Unicode, WideSurrogatePairsAndLoneSurrogates) {
  EXPECT_EQ(unicode::Utf16ToUtf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xF0\x9F\x98\x80");
  // A high surrogate with no low surrogate after it becomes U+FFFD, and the next character is
  // kept.
  EXPECT_EQ(unicode::Utf16ToUtf8(std::wstring{wchar_t(0xD800), L'x'}), "\xEF\xBF\xBDx");
}

TEST(Unicode, Cp932ToUtf8) {
  EXPECT_EQ(unicode::Cp932ToUtf8("\x83\x5A\x83\x93\x83\x5E\x81\x5B"), "センター");
  EXPECT_EQ(unicode::Cp932ToUtf8("\x8F\xE3\x94\xBC\x90\x67"), "上半身");
  // Unlike the UTF-8 conversions, decoding stops at the first NUL and drops the bytes after it.
  EXPECT_EQ(unicode::Cp932ToUtf8(std::string("\x93\xAA\0junk", 7)), "頭");  // fixed-size field
  EXPECT_EQ(unicode::Cp932ToUtf8("abc"), "abc");
  EXPECT_EQ(unicode::Cp932ToUtf8("a\x83"), "a\xEF\xBF\xBD");  // lead byte cut off at the end
  EXPECT_EQ(unicode::Cp932ToUtf8(""), "");
}

}  // namespace
