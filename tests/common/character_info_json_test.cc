// The info.json of a character: its text, its name and the height written with two decimals.
#include "common/character_info_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(CharacterInfoJson, NameIsModelAndAuthorsStyle) {
  EXPECT_EQ(character_info_json::ModelName("ソラノア", "ほしかげ"), "char:ソラノア:ほしかげ式");
  EXPECT_EQ(character_info_json::ModelName("", ""), "char::式");
}

// The whole layout is checked byte for byte where the info.json files are made (the maker's
// and the resource generator's tests); here the name's quoting and the height's bounds.
TEST(CharacterInfoJson, TextQuotesTheNameAndBoundsTheHeight) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::string name;
    float height;
    std::string quoted_name;
    std::string height_text;
  };
  const std::vector<Case> cases = {
      {"plain", "char:a:b式", 1.6f, "char:a:b式", "1.60"},
      {"quote and backslash", "a\"b\\c", 1.6f, "a\\\"b\\\\c", "1.60"},
      {"control characters", "a\nb\x01", 1.6f, "a\\nb\\u0001", "1.60"},
      {"zero", "n", 0.0f, "n", "0.00"},
      {"below zero", "n", -3.5f, "n", "0.00"},
      {"not a number", "n", std::nanf(""), "n", "0.00"},
      {"infinite", "n", inf, "n", "0.00"},
      {"at the bound", "n", character_info_json::kMaxHeight, "n", "1000000.00"},
      {"above the bound", "n", 5.0e6f, "n", "1000000.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = character_info_json::Text(c.name, c.height);
    EXPECT_EQ(text.find("{\r\n\t\"name\": \"" + c.quoted_name + "\",\r\n"), 0u);
    EXPECT_NE(text.find("\r\n\t\t\t\"height\":" + c.height_text + ",\r\n"), std::string::npos);
  }
}

TEST(FloatToTextTest, TwoDigitsAfterThePoint) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, std::wstring>> cases = {
      {0.0f, L"0.00"},
      {1.6f, L"1.60"},
      {16.14f / 10.0f, L"1.61"},
      {9.996f, L"10.00"},
      {99.996f, L"100.00"},
      {0.994f, L"0.99"},
      {-1.25f, L"-1.25"},
      {-9.996f, L"-10.00"},
      {123456.5f, L"123456.50"},
      {std::nanf(""), L"0.00"},
      {inf, L"999999984306749440.00"},
      {-inf, L"-999999984306749440.00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatToText(value), text) << value;
  for (const float odd :
       {std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::max(), 1.0e18f, 1.0e19f}) {
    EXPECT_LE(FloatToText(odd).size(), 31u) << odd;
  }
}

TEST(FloatToTextTest, EveryHeightInTenthsIsWrittenExactly) {
  // The heights that the info.json maker writes are tenths: the text is the tenths and a '0'.
  for (int tenths = 0; tenths <= 100000; ++tenths) {
    const std::wstring expected =
        std::to_wstring(tenths / 10) + L"." + std::to_wstring(tenths % 10) + L"0";
    ASSERT_EQ(FloatToText(static_cast<float>(tenths) / 10.0f), expected) << tenths;
  }
}

}  // namespace
