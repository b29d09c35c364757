// Fonts without a window: the registry of face names and text widths that add up.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

class FontTest : public ::testing::Test {
 protected:
  // Registers the test font once for the whole suite, so every test can look its face up by name.
  static void SetUpTestSuite() { ASSERT_TRUE(RegisterFontFile(std::string(QQO_TEST_FONT))); }
};

TEST_F(FontTest, TheFileIsFoundByItsFaceName) {
  // Face names match regardless of case; an unknown face gives an empty path, and CreateFont gives
  // -1 for it.
  EXPECT_EQ(FindFontFile(L"UmePlus P Gothic"), QQO_TEST_FONT);
  EXPECT_EQ(FindFontFile(L"umeplus p gothic"), QQO_TEST_FONT);
  EXPECT_EQ(FindFontFile(L"No Such Face"), "");
  EXPECT_EQ(CreateFont(L"No Such Face", 15, 1, FontType::kAntialiasing), -1);
  EXPECT_FALSE(RegisterFontFile(std::string("/nonexistent/font.ttf")));
  // Registration fails both for a missing path and for a file that is not a font, here this test's
  // own source.
  EXPECT_FALSE(RegisterFontFile(std::string(__FILE__)));  // not a font
}

TEST_F(FontTest, TextWidthIsTheSumOfTheCharacterWidths) {
  const int font = CreateFont(L"UmePlus P Gothic", 15, 1, FontType::kAntialiasing);
  ASSERT_GT(font, 0);
  const std::wstring texts[] = {L"Hello, world", L"ホストアドレスを入力：", L"iiiWWW.,;",
                                L"ログイン人数: 12", L"a\nb"};
  for (const std::wstring& text : texts) {
    // Gives one width per wchar_t, which the size check ties to text.size(); the loop shows the
    // text width adds nothing beyond the character widths, for Latin, kana, full-width punctuation
    // and a newline.
    const std::vector<int> widths = GetCharWidths(text, font);
    ASSERT_EQ(widths.size(), text.size());
    int sum = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(widths[i], GetCharWidth(static_cast<char32_t>(text[i]), font));
      sum += widths[i];
    }
    EXPECT_EQ(GetTextWidth(text, font), sum);
  }
  // A proportional face: narrow and wide letters differ; full-width kana are about the size.
  EXPECT_LT(GetCharWidth(U'i', font), GetCharWidth(U'W', font));
  EXPECT_GE(GetCharWidth(U'ア', font), 13);
  EXPECT_LE(GetCharWidth(U'ア', font), 16);
  EXPECT_EQ(GetCharWidth(U'\n', font), 0);
  EXPECT_EQ(GetTextWidth(L"", font), 0);
  EXPECT_EQ(GetFontSize(font), 15);
  EXPECT_GE(GetFontLineHeight(font), 15);
  DeleteFont(font);
  EXPECT_FALSE(IsValidFont(font));
  // A deleted handle measures as 0 instead of failing.
  EXPECT_EQ(GetTextWidth(L"abc", font), 0);
}

TEST_F(FontTest, BoldIsWiderAndMeasuringFromManyThreadsAgrees) {
  const int thin = CreateFont(L"UmePlus P Gothic", 20, 1, FontType::kAntialiasing);
  const int bold = CreateFont(L"UmePlus P Gothic", 20, 9, FontType::kNormal);
  ASSERT_GT(thin, 0);
  ASSERT_GT(bold, 0);
  const std::wstring text = L"The quick brown fox 日本語";
  EXPECT_GT(GetTextWidth(text, bold), GetTextWidth(text, thin));
  const int expected = GetTextWidth(text, thin);
  std::vector<int> results(8, 0);
  std::vector<std::thread> threads;
  // A new handle with thin's parameters, measured only from the eight threads at once; each thread
  // writes its own slot, and the results are read after join.
  const int fresh = CreateFont(L"UmePlus P Gothic", 20, 1, FontType::kAntialiasing);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { results[i] = GetTextWidth(text, fresh); });
  }
  for (std::thread& t : threads) t.join();
  for (int r : results) EXPECT_EQ(r, expected);
  DeleteFont(thin);
  DeleteFont(bold);
  DeleteFont(fresh);
}

}  // namespace
}  // namespace platform
