// Reading up to a bound: a stream shorter than the bound, at it, and past it, and one that never
// ends (/dev/zero), of which no more than the bound and one byte is ever taken.
#include "common/bounded_read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(BoundedRead, TakesAtMostOneBytePastTheBound) {
  constexpr size_t kLimit = 200000;  // more than one piece
  const struct {
    size_t length;
    size_t taken;
  } cases[] = {{0, 0}, {1, 1}, {kLimit - 1, kLimit - 1}, {kLimit, kLimit}, {kLimit + 1, kLimit + 1},
               {3 * kLimit, kLimit + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string source(c.length, 'a');
    for (size_t i = 0; i < source.size(); i += 7) source[i] = static_cast<char>('0' + i % 10);
    std::istringstream in(source);
    std::string text = "left over";
    ASSERT_TRUE(ReadUpTo(in, kLimit, &text));
    EXPECT_EQ(text.size(), c.taken);
    EXPECT_EQ(text, source.substr(0, c.taken));
  }
  // A stream without end: the read stops all the same.
  std::ifstream zeros("/dev/zero", std::ios::binary);
  ASSERT_TRUE(zeros);
  std::string text;
  ASSERT_TRUE(ReadUpTo(zeros, kLimit, &text));
  EXPECT_EQ(text, std::string(kLimit + 1, '\0'));
}

}  // namespace
