#pragma once
// The editable text box with IME support. The kit's key input holds the text, the cursor and
// the selection and does the editing and the conversion; this class adds line feeds (Shift+
// Enter when multi-line), the Up and Down keys, the breaking into rows, and all drawing. Its
// owner places it, gives it the keyboard, updates it and draws it every frame. Main thread
// only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/input.h"
#include "client/ui/image_handle.h"
#include "client/ui/text_input_layout.h"

class TextInput {
 public:
  static constexpr const wchar_t* kBoxSkin = L"resources/images/gui/gui_inputbox_input_bg.png";
  static constexpr const wchar_t* kWindowSkin = L"resources/images/gui/gui_inputbox_ime_bg.png";
  static constexpr int32_t kMaxLength = 400;
  static constexpr int32_t kCandidatesPerPage = 6;

  // Key codes this input reads.
  static constexpr int kKeyTab = 15;
  static constexpr int kKeyEnter = 28;
  static constexpr int kKeyLeftCtrl = 29;
  static constexpr int kKeyLeftShift = 42;
  static constexpr int kKeyV = 47;
  static constexpr int kKeyRightShift = 54;
  static constexpr int kKeyRightCtrl = 157;
  static constexpr int kKeyUp = 200;
  static constexpr int kKeyDown = 208;

  TextInput();
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  // Once a frame before Draw: focus and Enter, line feeds, Up and Down, the rows. While the
  // input is active it takes every key but Tab and left Shift from the record.
  void Update(InputState& input);
  void Draw();

  // The text of the key input.
  std::wstring GetText() const;
  // Gives the input the keyboard: the IME on, the key input active, the caret shown.
  void Activate();
  bool IsActive() const;

  // Whether a key repeats in this frame: at counts 1, 8, 15, ...
  static bool Repeats(int32_t count) { return count > 0 && (count + 6) % 7 == 0; }

  int32_t x_ = 100;
  int32_t y_ = 100;
  int32_t width_ = 160;
  int32_t height_ = 19;
  int32_t caret_x_ = 0;
  int32_t caret_y_ = 0;
  ImagePieces box_images_;
  ImagePieces window_images_;
  int32_t key_input_;
  int32_t font_;
  int32_t line_height_ = 15;
  std::vector<std::wstring> message_rows_;
  std::vector<std::wstring> text_rows_;
  std::vector<std::wstring> candidates_;
  int32_t window_anchor_x_ = -1;
  int32_t window_anchor_y_ = -1;
  int32_t selected_candidate_ = -1;
  int32_t selected_clause_ = 0;
  int32_t target_x_ = -1;
  int32_t target_y_ = -1;
  int32_t last_cursor_ = -1;
  bool multiline_ = true;
  std::vector<RowSpan> composition_spans_;
  std::vector<RowSpan> clause_spans_;
  // Called with the text (UTF-8) when Enter completes the input; true empties the text.
  std::function<bool(const std::string&)> enter_callback_;
  std::wstring message_;
  bool inverted_ = false;
  int32_t blink_ = 0;

 private:
  struct ImeRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ImeRect&) const = default;
  };

  // Where the system's input method window hangs, in screen pixels: the row of the selected
  // clause while a conversion runs, else the caret.
  ImeRect ImeAnchor() const;
  int32_t CharWidth(wchar_t c) const;
  void DrawCandidates(int ox, int oy);
  // Hands the anchor to the kit when it moved, or when this input has just got the keyboard
  // (another input may have placed the window meanwhile).
  void PlaceImeWindow();

  ImeRect ime_rect_;
  bool ime_rect_placed_ = false;
};
