#include "client/ui/widget_text.h"

#include <algorithm>
#include <vector>

#include "common/unicode.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

size_t UnitsOf(wchar_t c) { return static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1; }

}  // namespace

size_t WidgetTextUnits(std::wstring_view text) {
  size_t units = 0;
  for (wchar_t c : text) units += UnitsOf(c);
  return units;
}

std::wstring CutWidgetText(std::wstring_view text, size_t max_units) {
  size_t units = 0;
  size_t end = 0;
  while (end < text.size() && units + UnitsOf(text[end]) <= max_units) units += UnitsOf(text[end++]);
  return std::wstring(text.substr(0, end));
}

std::wstring WidgetTextFromScript(v8::Isolate* isolate, v8::Local<v8::String> text,
                                  size_t max_units) {
  const size_t length = static_cast<size_t>(text->Length());
  // One unit more than the bound, so that a pair on the bound is seen whole.
  const size_t read = std::min(length, max_units + 1);
  std::vector<uint16_t> units(read);
  if (read > 0) {
    text->Write(isolate, units.data(), 0, static_cast<int>(read), v8::String::NO_NULL_TERMINATION);
  }
  std::wstring out;
  out.reserve(std::min(read, max_units));
  size_t taken = 0;
  for (size_t i = 0; i < read;) {
    const uint16_t unit = units[i];
    if (IsHighSurrogate(unit) && i + 1 < read && IsLowSurrogate(units[i + 1])) {
      if (taken + 2 > max_units) break;
      const char32_t c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      out.push_back(static_cast<wchar_t>(c));
      taken += 2;
      i += 2;
      continue;
    }
    if (taken + 1 > max_units) break;
    const bool lone = IsHighSurrogate(unit) || IsLowSurrogate(unit);
    out.push_back(static_cast<wchar_t>(lone ? kReplacement : unit));
    taken += 1;
    i += 1;
  }
  return out;
}

std::wstring WidgetTextFromUtf8(std::string_view utf8, size_t max_units) {
  // A code point takes at most four bytes and at least one unit: past 4 × max_units bytes
  // nothing can be kept. The cut moves back to the start of a sequence.
  if (utf8.size() > 4 * max_units) {
    size_t end = 4 * max_units;
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    utf8 = utf8.substr(0, end);
  }
  return CutWidgetText(unicode::Utf8ToUtf16(utf8), max_units);
}
