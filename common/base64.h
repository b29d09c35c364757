#pragma once
// Base64 with the RFC 4648 alphabet and no line breaks, as account.xml stores DER keys.
#include <string>
#include <string_view>

// Throws std::length_error("Converting too large a string to base64.") above 0xBFFFFFFD bytes.
std::string Base64Encode(std::string_view bytes);
// Skips white space and '=' anywhere; throws std::invalid_argument("This contains characters
// not legal in a base64 encoded string.") on any other character outside the alphabet. Missing
// padding is accepted.
std::string Base64Decode(std::string_view text);
