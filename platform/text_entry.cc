#include "platform/text_entry.h"

#include <SDL.h>

#include <algorithm>
#include <array>

#include "common/unicode.h"
#include "platform/window_state.h"

namespace platform {
namespace {

struct KeyInput {
  bool used = false;
  int max_length = 0;
  bool cancel_valid = false;
  bool single_char_only = false;
  bool numeric_only = false;
  bool double_char_only = false;
  std::wstring text;
  int cursor = 0;
  int select_start = -1;
  int select_end = -1;
  int state = 0;  // 0 editing, 1 completed, 2 cancelled
};

struct KeyInputs {
  std::array<KeyInput, kMaxKeyInputs> inputs;
  int active = -1;
  bool use_ime = true;
  // The composition of the input method while it runs.
  std::wstring composition;
  int composition_cursor = 0;
  int composition_selection = 0;
  SDL_Rect ime_rect{0, 0, 0, 0};
};

KeyInputs& Inputs() {
  static KeyInputs inputs;
  return inputs;
}

KeyInput* Find(int handle) {
  if (handle < 0 || handle >= kMaxKeyInputs) return nullptr;
  KeyInput& input = Inputs().inputs[handle];
  return input.used ? &input : nullptr;
}

int Utf16Length(const std::wstring& text) {
  int length = 0;
  for (wchar_t c : text) length += static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
  return length;
}

bool Accepts(const KeyInput& input, wchar_t c) {
  if (c == L'\r') return false;
  if (c < 0x20 && c != L'\n' && c != L'\t') return false;
  if (input.numeric_only && !(c >= L'0' && c <= L'9')) return false;
  if (input.single_char_only && static_cast<char32_t>(c) >= 0x80) return false;
  if (input.double_char_only && static_cast<char32_t>(c) < 0x80) return false;
  return true;
}

bool HasSelection(const KeyInput& input) {
  return input.select_start >= 0 && input.select_end >= 0 && input.select_start != input.select_end;
}

void ClearSelection(KeyInput& input) { input.select_start = input.select_end = -1; }

void DeleteSelection(KeyInput& input) {
  if (!HasSelection(input)) {
    ClearSelection(input);
    return;
  }
  const int len = static_cast<int>(input.text.size());
  const int a = std::clamp(std::min(input.select_start, input.select_end), 0, len);
  const int b = std::clamp(std::max(input.select_start, input.select_end), 0, len);
  input.text.erase(a, b - a);
  input.cursor = a;
  ClearSelection(input);
}

void Insert(KeyInput& input, const std::wstring& typed) {
  DeleteSelection(input);
  std::wstring accepted;
  int length = Utf16Length(input.text);
  for (wchar_t c : typed) {
    if (!Accepts(input, c)) continue;
    const int units = static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
    if (length + units > input.max_length) break;
    accepted.push_back(c);
    length += units;
  }
  input.cursor = std::clamp(input.cursor, 0, static_cast<int>(input.text.size()));
  input.text.insert(static_cast<size_t>(input.cursor), accepted);
  input.cursor += static_cast<int>(accepted.size());
}

void MoveCursor(KeyInput& input, int to, bool extend) {
  to = std::clamp(to, 0, static_cast<int>(input.text.size()));
  if (extend) {
    if (!HasSelection(input)) input.select_start = input.cursor;
    input.select_end = to;
  } else {
    ClearSelection(input);
  }
  input.cursor = to;
}

std::wstring SelectedText(const KeyInput& input) {
  if (!HasSelection(input)) return {};
  const int len = static_cast<int>(input.text.size());
  const int a = std::clamp(std::min(input.select_start, input.select_end), 0, len);
  const int b = std::clamp(std::max(input.select_start, input.select_end), 0, len);
  return input.text.substr(a, b - a);
}

void HandleKey(KeyInput& input, const SDL_KeyboardEvent& key) {
  const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  switch (key.keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (key.repeat == 0) input.state = 1;
      break;
    case SDLK_ESCAPE:
      if (input.cancel_valid && key.repeat == 0) input.state = 2;
      break;
    case SDLK_BACKSPACE:
      if (HasSelection(input)) {
        DeleteSelection(input);
      } else if (input.cursor > 0) {
        input.text.erase(static_cast<size_t>(input.cursor - 1), 1);
        --input.cursor;
      }
      break;
    case SDLK_DELETE:
      if (HasSelection(input)) {
        DeleteSelection(input);
      } else if (input.cursor < static_cast<int>(input.text.size())) {
        input.text.erase(static_cast<size_t>(input.cursor), 1);
      }
      break;
    case SDLK_LEFT:
      MoveCursor(input, input.cursor - 1, shift);
      break;
    case SDLK_RIGHT:
      MoveCursor(input, input.cursor + 1, shift);
      break;
    case SDLK_HOME:
      MoveCursor(input, 0, shift);
      break;
    case SDLK_END:
      MoveCursor(input, static_cast<int>(input.text.size()), shift);
      break;
    case SDLK_a:
      if (ctrl) {
        input.select_start = 0;
        input.select_end = static_cast<int>(input.text.size());
        input.cursor = input.select_end;
      }
      break;
    case SDLK_c:
    case SDLK_x:
      if (ctrl && HasSelection(input)) {
        SDL_SetClipboardText(unicode::Utf16ToUtf8(SelectedText(input)).c_str());
        if (key.keysym.sym == SDLK_x) DeleteSelection(input);
      }
      break;
    case SDLK_v:
      if (ctrl && SDL_HasClipboardText()) {
        char* clip = SDL_GetClipboardText();
        if (clip != nullptr) {
          Insert(input, unicode::Utf8ToUtf16(clip));
          SDL_free(clip);
        }
      }
      break;
    default:
      break;
  }
}

void UpdateTextInputState() {
  KeyInputs& k = Inputs();
  if (!GetWindowState().open) return;
  if (k.active >= 0) {
    SDL_SetTextInputRect(&k.ime_rect);
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
  } else {
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
    k.composition.clear();
  }
}

}  // namespace

void TextEntryHandleEvent(const SDL_Event& event) {
  KeyInputs& k = Inputs();
  KeyInput* input = Find(k.active);
  if (input == nullptr) return;
  switch (event.type) {
    case SDL_TEXTINPUT:
      k.composition.clear();
      if (input->state == 0) Insert(*input, unicode::Utf8ToUtf16(event.text.text));
      break;
    case SDL_TEXTEDITING:
      k.composition = unicode::Utf8ToUtf16(event.edit.text);
      k.composition_cursor = event.edit.start;
      k.composition_selection = event.edit.length;
      break;
    case SDL_TEXTEDITING_EXT:
      k.composition = event.editExt.text ? unicode::Utf8ToUtf16(event.editExt.text) : L"";
      k.composition_cursor = event.editExt.start;
      k.composition_selection = event.editExt.length;
      break;
    case SDL_KEYDOWN:
      // While the input method composes, the keys are its own.
      if (input->state == 0 && k.composition.empty()) HandleKey(*input, event.key);
      break;
    default:
      break;
  }
}

void TextEntryWindowClosed() {
  KeyInputs& k = Inputs();
  k.composition.clear();
}

int CreateTextEntry(int max_length, bool cancel_valid, bool single_char_only, bool numeric_only,
                 bool double_char_only) {
  KeyInputs& k = Inputs();
  for (int handle = 0; handle < kMaxKeyInputs; ++handle) {
    KeyInput& input = k.inputs[handle];
    if (input.used) continue;
    input = KeyInput();
    input.used = true;
    input.max_length = std::max(0, max_length);
    input.cancel_valid = cancel_valid;
    input.single_char_only = single_char_only;
    input.numeric_only = numeric_only;
    input.double_char_only = double_char_only;
    return handle;
  }
  return -1;
}

void DeleteTextEntry(int handle) {
  KeyInput* input = Find(handle);
  if (input == nullptr) return;
  *input = KeyInput();
  if (Inputs().active == handle) {
    Inputs().active = -1;
    UpdateTextInputState();
  }
}

int SetActiveTextEntry(int handle) {
  KeyInputs& k = Inputs();
  if (handle < 0) {
    k.active = -1;
    UpdateTextInputState();
    return 0;
  }
  KeyInput* input = Find(handle);
  if (input == nullptr) return -1;
  input->state = 0;
  if (k.active != handle) k.composition.clear();
  k.active = handle;
  UpdateTextInputState();
  return 0;
}

int GetActiveTextEntry() { return Inputs().active; }

int GetTextEntryStatus(int handle) {
  KeyInput* input = Find(handle);
  return input ? input->state : -1;
}

int RestartTextEntry(int handle) {
  KeyInput* input = Find(handle);
  if (input == nullptr) return -1;
  input->state = 0;
  return 0;
}

int SetTextEntryText(int handle, const std::wstring& text) {
  KeyInput* input = Find(handle);
  if (input == nullptr) return -1;
  std::wstring cut;
  int length = 0;
  for (wchar_t c : text) {
    const int units = static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
    if (length + units > input->max_length) break;
    cut.push_back(c);
    length += units;
  }
  input->text = std::move(cut);
  input->cursor = static_cast<int>(input->text.size());
  ClearSelection(*input);
  return 0;
}

std::wstring GetTextEntryText(int handle) {
  KeyInput* input = Find(handle);
  return input ? input->text : std::wstring();
}

int GetTextEntryCursor(int handle) {
  KeyInput* input = Find(handle);
  return input ? input->cursor : -1;
}

int SetTextEntryCursor(int handle, int position) {
  KeyInput* input = Find(handle);
  if (input == nullptr) return -1;
  input->cursor = std::clamp(position, 0, static_cast<int>(input->text.size()));
  return 0;
}

int SetTextEntrySelection(int handle, int start, int end) {
  KeyInput* input = Find(handle);
  if (input == nullptr) return -1;
  if (start < 0 || end < 0) {
    ClearSelection(*input);
  } else {
    const int len = static_cast<int>(input->text.size());
    input->select_start = std::min(start, len);
    input->select_end = std::min(end, len);
  }
  return 0;
}

void GetTextEntrySelection(int handle, int* start, int* end) {
  KeyInput* input = Find(handle);
  const bool has = input != nullptr && HasSelection(*input);
  if (start) *start = has ? input->select_start : -1;
  if (end) *end = has ? input->select_end : -1;
}

void SetImeEnabled(bool use) {
  Inputs().use_ime = use;
  if (!use) Inputs().composition.clear();
}

bool IsImeEnabled() { return Inputs().use_ime; }

void SetImeInputRect(int x, int y, int width, int height) {
  KeyInputs& k = Inputs();
  k.ime_rect = SDL_Rect{x, y, width, height};
  if (k.active >= 0 && GetWindowState().open) SDL_SetTextInputRect(&k.ime_rect);
}

void GetImeInputRect(int* x, int* y, int* width, int* height) {
  const SDL_Rect& r = Inputs().ime_rect;
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (width) *width = r.w;
  if (height) *height = r.h;
}

bool GetImeComposition(ImeComposition* composition) {
  const KeyInputs& k = Inputs();
  *composition = ImeComposition();
  if (k.active < 0 || k.composition.empty() || !k.use_ime) return false;
  composition->text = k.composition;
  const int len = static_cast<int>(k.composition.size());
  const int cursor = std::clamp(k.composition_cursor, 0, len);
  const int selected = std::clamp(k.composition_selection, 0, len - cursor);
  composition->cursor = cursor;
  // SDL reports the segment being converted as a selection inside the composition: it becomes
  // the selected clause, the parts before and after it clauses of their own.
  if (selected > 0) {
    if (cursor > 0) composition->clauses.push_back({0, cursor});
    composition->selected_clause = static_cast<int>(composition->clauses.size());
    composition->clauses.push_back({cursor, selected});
    if (cursor + selected < len) composition->clauses.push_back({cursor + selected, len - cursor - selected});
  } else {
    composition->clauses.push_back({0, len});
    composition->selected_clause = 0;
  }
  return true;
}

}  // namespace platform
