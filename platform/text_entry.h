#pragma once
// Key inputs: line editors driven by the keyboard and the input method (IME), one of which is
// the active one at a time. The active key input takes typed text (SDL text input), the IME
// composition (SDL text editing), the cursor keys, Home, End, Backspace, Delete, Shift
// selection, Ctrl+A/C/X/V and Enter, which completes it. Main thread only.
#include <string>
#include <vector>

namespace platform {

inline constexpr int kMaxKeyInputs = 256;

// A new key input. max_length in UTF-16 code units; cancel_valid: Escape cancels it;
// single_char_only / numeric_only / double_char_only restrict what may be typed. Returns a
// handle, or -1 when 256 key inputs exist already.
int CreateTextEntry(int max_length, bool cancel_valid, bool single_char_only, bool numeric_only,
                 bool double_char_only = false);
void DeleteTextEntry(int handle);

// Makes a key input the active one (-1: none). Activating restarts an input that was completed
// or cancelled. Returns 0, or -1 for an invalid handle.
int SetActiveTextEntry(int handle);
// The active key input, -1 when none.
int GetActiveTextEntry();

// 0 while editing, 1 completed by Enter, 2 cancelled by Escape, -1 invalid handle.
int GetTextEntryStatus(int handle);
// Clears the completed or cancelled state (the input can be edited again when active).
int RestartTextEntry(int handle);

// Text (whole code points in a wide string; the length limit counts UTF-16 units and a longer
// text is cut). Setting a text moves the cursor to its end and clears the selection.
int SetTextEntryText(int handle, const std::wstring& text);
std::wstring GetTextEntryText(int handle);
// Cursor position in characters, 0 ... length.
int GetTextEntryCursor(int handle);
int SetTextEntryCursor(int handle, int position);
// Selection from start to end (characters, either order); -1, -1 clears it.
int SetTextEntrySelection(int handle, int start, int end);
void GetTextEntrySelection(int handle, int* start, int* end);

// Whether the input method may be used (text input is on while a key input is active).
void SetImeEnabled(bool use);
bool IsImeEnabled();
// Where the system's IME window should appear (screen pixels).
void SetImeInputRect(int x, int y, int width, int height);
// The rectangle last given to SetImeInputRect (all 0 before any call).
void GetImeInputRect(int* x, int* y, int* width, int* height);

struct ImeClause {
  int position = 0;  // in characters of the composition text
  int length = 0;
};
struct ImeComposition {
  std::wstring text;           // the composition string
  int cursor = 0;              // cursor inside it
  std::vector<ImeClause> clauses;
  int selected_clause = 0;
  std::vector<std::wstring> candidates;  // conversion candidates, when the IME reports them
  int selected_candidate = -1;
};
// The composition in progress of the active key input; false when none.
bool GetImeComposition(ImeComposition* composition);

}  // namespace platform
