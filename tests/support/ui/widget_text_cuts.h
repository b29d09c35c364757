#pragma once
// The cuts of a widget's text at kMaxWidgetTextUnits UTF-16 units (client/ui/widget_text.h), one
// table for every way a text reaches a widget: a label's text set by the client or by a script,
// a name tip's UTF-8 name, the chat box's message set by a card. A text is pieces, each a unit
// repeated; each case gives the text and what is kept of it.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "client/ui/widget_text.h"

namespace widget_text_cuts {

inline constexpr size_t kN = kMaxWidgetTextUnits;

struct Piece {
  std::wstring unit;  // one code point per element, as a widget keeps its text
  size_t times = 1;
};

struct Case {
  const char* name;
  std::vector<Piece> given;
  std::vector<Piece> kept;
  // A lone surrogate is only something a script can give: the client's own texts are whole
  // code points, and UTF-8 has no lone surrogates.
  bool script_only = false;
};

inline const std::wstring kSmile(1, static_cast<wchar_t>(0x1F600));  // two UTF-16 units

// In the order given: the short text comes after the longest, so a label is shown giving its
// memory back.
inline const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"at the bound", {{L"a", kN}}, {{L"a", kN}}},
      {"one past the bound", {{L"a", kN + 1}}, {{L"a", kN}}},
      {"a hundred past the bound", {{L"a", kN + 100}}, {{L"a", kN}}},
      {"five times the bound", {{L"a", 5 * kN}}, {{L"a", kN}}},
      {"sixteen mebi characters", {{L"a", size_t{16} << 20}}, {{L"a", kN}}},
      {"a pair ending on the bound is kept", {{L"a", kN - 2}, {kSmile}, {L"b"}}, {{L"a", kN - 2}, {kSmile}}},
      {"a pair across the bound is left out whole", {{L"a", kN - 1}, {kSmile}}, {{L"a", kN - 1}}},
      {"pairs only", {{kSmile, kN}}, {{kSmile, kN / 2}}},
      {"a lone surrogate on the bound", {{L"a", kN - 1}, {std::wstring(1, wchar_t{0xD800})}, {L"x"}},
       {{L"a", kN - 1}, {L"\uFFFD"}}, true},
      {"a short text after a long one", {{L"short"}}, {{L"short"}}},
      {"characters outside ASCII", {{L"h\u00e9llo \u65e5\u672c"}}, {{L"h\u00e9llo \u65e5\u672c"}}},
  };
  return cases;
}

// The text itself.
inline std::wstring Text(const std::vector<Piece>& pieces) {
  std::wstring text;
  for (const Piece& p : pieces) {
    if (p.unit.size() == 1) {
      text.append(p.times, p.unit[0]);
    } else {
      for (size_t i = 0; i < p.times; ++i) text += p.unit;
    }
  }
  return text;
}

// A script expression whose value is the text: "'a'.repeat(32767) + '\u{1F600}'".
inline std::string Script(const std::vector<Piece>& pieces) {
  std::string script;
  for (const Piece& p : pieces) {
    if (!script.empty()) script += " + ";
    script += '\'';
    for (const wchar_t c : p.unit) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%X}", static_cast<unsigned>(c));
      script += (c >= 0x20 && c < 0x7F && c != '\'' && c != '\\') ? std::string(1, static_cast<char>(c))
                                                                   : std::string(escaped);
    }
    script += '\'';
    if (p.times != 1) script += ".repeat(" + std::to_string(p.times) + ")";
  }
  return script;
}

}  // namespace widget_text_cuts
