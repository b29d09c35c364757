#pragma once
// Writing text as a JSON string.
#include <string>
#include <string_view>

// The text between double quotes, with the double quote, the backslash and every control
// character escaped as JSON requires; every other byte (UTF-8 included) stands as it is.
std::string JsonQuote(std::string_view text);
