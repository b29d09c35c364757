#pragma once
// Conversions between the text forms of the client: UTF-8 byte strings (wire, files, scripts),
// wide strings (display and log text; one code point per element on this platform) and the
// system code page (UTF-8 here). Ill-formed input never fails: each bad sequence becomes U+FFFD.
// Every length is counted, so embedded zero bytes pass through.
#include <string>
#include <string_view>

namespace unicode {

std::wstring Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::wstring_view wide);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);
// Shift_JIS (code page 932), the text of PMD and VMD files, to UTF-8. Bytes that do not form a
// character become U+FFFD; a trailing zero byte and what follows it is cut off.
std::string Cp932ToUtf8(std::string_view cp932);

}  // namespace unicode
