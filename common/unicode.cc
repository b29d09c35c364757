/*
 * Converts between UTF-8, wide strings of one code point per element, and CP932 through iconv, one
 * code point at a time. DecodeOne and EncodeOne do the UTF-8 work for every direction, and each
 * replaces what it cannot take with U+FFFD rather than failing.
 */
#include "common/unicode.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace unicode {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; a malformed sequence yields U+FFFD and
// advances by one byte.
char32_t DecodeOne(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte gives the length, its payload bits and the least code point that length may
  // carry; continuation bytes 0x80 to 0xBF and leads 0xF8 to 0xFF go to the else branch.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the end of the text is one bad byte.
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) {
      // Stepping one byte, not the whole length, lets the byte that broke the sequence start the
      // next one.
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below 0x80), values past U+10FFFF such as F4 90 80 80,
  // and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return cp;
}

void EncodeOne(char32_t cp, std::string& out) {
  // Values that UTF-8 may not carry become U+FFFD, so the output is always well-formed.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+3042 gives E3 81 82.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::wstring Utf8ToUtf16(std::string_view utf8) {
  std::wstring out;
  // Each element uses at least one byte, so the size of the input bounds the result.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out += static_cast<wchar_t>(DecodeOne(utf8, i));
  return out;
}

std::string Utf16ToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    auto cp = static_cast<char32_t>(wide[i]);
    // Accept surrogate pairs too, so text that came through a UTF-16 source survives.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size()) {
      const auto low = static_cast<char32_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; a high surrogate with no low
        // one after it reaches EncodeOne alone and becomes U+FFFD.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    EncodeOne(cp, out);
  }
  return out;
}

// The system code page is UTF-8: both directions only mend ill-formed sequences.
std::string AnsiToUtf8(std::string_view ansi) { return Utf16ToUtf8(Utf8ToUtf16(ansi)); }
// The same round trip as AnsiToUtf8, since both sides are UTF-8.
std::string Utf8ToAnsi(std::string_view utf8) { return Utf16ToUtf8(Utf8ToUtf16(utf8)); }

std::string Cp932ToUtf8(std::string_view cp932) {
  if (const auto zero = cp932.find('\0'); zero != std::string_view::npos) cp932 = cp932.substr(0, zero);
  std::string out;
  if (cp932.empty()) return out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // Without a CP932 converter the text is taken as UTF-8 and only mended.
  if (cd == reinterpret_cast<iconv_t>(-1)) return AnsiToUtf8(cp932);
  out.reserve(cp932.size() * 3 / 2 + 4);
  // The cast only fits iconv's char** parameter; the input pointer and count are advanced by
  // iconv.
  char* in = const_cast<char*>(cp932.data());
  size_t in_left = cp932.size();
  char buffer[256];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    out.append(buffer, dst - buffer);
    if (rc == static_cast<size_t>(-1)) {
      // E2BIG means the 256-byte buffer filled; its bytes are appended, so converting resumes with
      // an empty buffer.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: one bad byte, replaced, and go on behind it.
      EncodeOne(kReplacement, out);
      // Any other failure skips one input byte behind one U+FFFD, so the loop always moves
      // forward.
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace unicode
