#pragma once
// The info.json of a PMD character, byte for byte: the client writes it for a PMD model that a
// user dropped into resources/models without one, and the resource generator writes it for the
// characters it makes, so that both kinds of folder read alike.
#include <string>
#include <string_view>

namespace character_info_json {

// The largest height written into an info.json.
inline constexpr float kMaxHeight = 1.0e6f;
// What follows the author in a character's name: "<author>式" is the author's style.
inline constexpr std::wstring_view kAuthorSuffix = L"式";

// The name a character goes by: "char:" + model + ":" + author + "式" (UTF-8 in, UTF-8 out).
std::string ModelName(std::string_view model, std::string_view author);

// The info.json that names the model `model_name` with the height `height` and the motions
// stand, walk and run (basic_stand.vmd, basic_walk.vmd, basic_run.vmd): UTF-8, CR LF line ends,
// tabs, no line end after the last brace. The height is written with two decimals
// (FloatToText); one that is not finite is written as 0.00, one below 0 as 0.00 and one above
// kMaxHeight as kMaxHeight.
std::string Text(std::string_view model_name, float height);

}  // namespace character_info_json

// The value in decimal with exactly two digits after the point: 1.6 gives "1.60", 9.996 gives
// "10.00" (the second digit is rounded, carrying leftward). NaN gives "0.00"; magnitudes above
// 1e18 are taken as 1e18, so the text never has more than 31 characters.
std::wstring FloatToText(float value);
