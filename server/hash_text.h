#pragma once
// The trip text: the public 20-character form of the secret text a user gives as trip.
#include <string>
#include <string_view>

// Each of the first 20 bytes of the SHA-512 digest of the text picks one character of a fixed
// 78-character alphabet (byte mod 78). The same text always gives the same trip.
std::string MakeHashText(std::string_view text);
