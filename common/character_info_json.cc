#include "common/character_info_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/json_text.h"
#include "common/unicode.h"

namespace {

// The largest magnitude that FloatToText writes; its integer part fits in 64 bits.
constexpr float kMaxTextValue = 1.0e18f;

}  // namespace

namespace character_info_json {

std::string ModelName(std::string_view model, std::string_view author) {
  return "char:" + std::string(model) + ":" + std::string(author) + unicode::Utf16ToUtf8(kAuthorSuffix);
}

std::string Text(std::string_view model_name, float height) {
  if (!std::isfinite(height)) height = 0.0f;
  height = std::clamp(height, 0.0f, kMaxHeight);
  const std::string height_text = unicode::Utf16ToUtf8(FloatToText(height));
  const std::string crlf = "\r\n";
  return "{" + crlf +                                                //
         "\t\"name\": " + JsonQuote(model_name) + "," + crlf +       //
         "\t\"character\":" + crlf +                                 //
         "\t\t{" + crlf +                                            //
         "\t\t\t\"height\":" + height_text + "," + crlf +            //
         "\t\t\t\"motions\":" + crlf +                               //
         "\t\t\t\t{" + crlf +                                        //
         "\t\t\t\t\t\"stand\":\"basic_stand.vmd\"," + crlf +         //
         "\t\t\t\t\t\"walk\": \t\"basic_walk.vmd\"," + crlf +        //
         "\t\t\t\t\t\"run\":\t\"basic_run.vmd\"" + crlf +            //
         "\t\t\t\t}" + crlf +                                        //
         "\t\t}" + crlf +                                            //
         "}";
}

}  // namespace character_info_json

std::wstring FloatToText(float value) {
  if (std::isnan(value)) value = 0.0f;
  std::wstring text;
  if (value < 0.0f) {
    text += L'-';
    value = -value;
  }
  value = std::min(value, kMaxTextValue);
  const float whole = std::trunc(value);
  const float tenths = (value - whole) * 10.0f;  // in [0, 10]
  const int first = std::clamp(static_cast<int>(tenths), 0, 9);
  const float rest = (tenths - static_cast<float>(first)) * 10.0f + 0.5f;  // in [0, 10.5]
  int second = std::clamp(static_cast<int>(rest), 0, 10);
  // The integer part and the first digit as one number, so that a carry runs leftward.
  uint64_t scaled = static_cast<uint64_t>(whole) * 10 + static_cast<uint64_t>(first);
  if (second == 10) {
    second = 0;
    ++scaled;
  }
  text += std::to_wstring(scaled / 10);
  text += L'.';
  text += static_cast<wchar_t>(L'0' + scaled % 10);
  text += static_cast<wchar_t>(L'0' + second);
  return text;
}
