#pragma once
// How much text a widget keeps. A widget keeps its text, and what it lays out from it, outside
// the script heap (one wide character, one drawn width and up to one row a character), so a
// text given by a script is cut to kMaxWidgetTextUnits UTF-16 code units (what a script's
// `length` counts) before a widget takes it. A cut falls between characters: a surrogate pair
// that would straddle it is left out whole.
#include <v8.h>

#include <cstddef>
#include <string>
#include <string_view>

// About 0.8 MiB of native memory for one label at the bound, whatever its width.
inline constexpr size_t kMaxWidgetTextUnits = 32768;

// The longest start of `text` (one code point per element) that takes at most `max_units`
// UTF-16 code units.
std::wstring CutWidgetText(std::wstring_view text, size_t max_units = kMaxWidgetTextUnits);

// How many UTF-16 code units a wide text takes.
size_t WidgetTextUnits(std::wstring_view text);

// The wide form of at most the first `max_units` UTF-16 code units of a script string; only
// that much of the string is read. A lone surrogate becomes U+FFFD.
std::wstring WidgetTextFromScript(v8::Isolate* isolate, v8::Local<v8::String> text,
                                  size_t max_units = kMaxWidgetTextUnits);

// The wide form of UTF-8 text, cut as CutWidgetText cuts; only the bytes that can fall within
// the cut are converted.
std::wstring WidgetTextFromUtf8(std::string_view utf8, size_t max_units = kMaxWidgetTextUnits);
