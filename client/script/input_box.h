#pragma once
// The chat box of the world screen: one text input inside a frame, with a row of tabs along
// the frame's top edge, one for each card that takes chat text and a console tab at the right
// end. Enter hands the line to the card of the selected tab (its InputBox.onEnter); on the
// console tab the line runs in the built-in console card "iqqo" (as CoffeeScript, or as
// JavaScript when the compiler refuses it) and the result shows behind "=> ". The box takes and
// gives up the keyboard with Enter, Escape, Ctrl+V and the mouse, can be dragged and widened,
// and while it has the keyboard it keeps the keys from the rest of the frame.
//
// The world screen, per frame on the main thread:
//   Update(input)        right after the command pump, before players, cards, mini map, camera
//   AdvanceCaretBlink()  right after Update
//   Draw()               after the cards' boards, before the mini map (DrawFrame, DrawTabs,
//                        then the text input's own Draw)
//   HasFocus()           whether the box has the keyboard (no screenshot key then)
// and RebuildTabs() once, after the box is made (in the world screen's constructor).
//
// Threads: main thread only. A console line and a card's onEnter are handed to their card's
// thread (Card::DeliverEvent) and run there in their turn under the engine's time limit; the
// console's result is made into text on that thread (ResultText) and shown by a task posted to
// the main thread when the run ends (ShowResult).
#include <v8.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/input.h"
#include "client/ui/image_handle.h"
#include "client/ui/text_input.h"

class Card;
class ManagerAccessor;

class InputBox {
 public:
  static constexpr const wchar_t* kFrameSkin = L"resources/images/gui/gui_inputbox_bg.png";
  static constexpr const wchar_t* kTabSkin = L"resources/images/gui/gui_inputbox_tab_bg.png";
  static constexpr const wchar_t* kInactiveTabSkin =
      L"resources/images/gui/gui_inputbox_tab_inactive_bg.png";
  static constexpr const wchar_t* kScriptIcon =
      L"resources/images/gui/gui_inputbox_tab_script_icon.png";
  static constexpr const char* kConsoleCardName = "iqqo";
  static constexpr const char* kConsoleScriptName = "qqo";
  static constexpr int32_t kTabBaseHeight = 15;
  static constexpr int32_t kMinWidth = 200;
  static constexpr int32_t kMaxWidth = 600;
  // A console result is cut to this many characters (a script can make strings of any length,
  // and the message is laid out every frame).
  static constexpr size_t kMaxResultLength = 2000;
  // A tab shows this many characters of its card's name (then "…"): a few tabs fit the widest box.
  static constexpr size_t kMaxTabLabelLength = 24;

  // Keys the box reads.
  static constexpr int kKeyEscape = 1;
  static constexpr int kKeyEnter = TextInput::kKeyEnter;
  static constexpr int kKeyLeftCtrl = TextInput::kKeyLeftCtrl;
  static constexpr int kKeyLeftShift = TextInput::kKeyLeftShift;
  static constexpr int kKeyV = TextInput::kKeyV;
  static constexpr int kKeyRightShift = TextInput::kKeyRightShift;
  static constexpr int kKeyRightCtrl = TextInput::kKeyRightCtrl;
  static constexpr int kKeyTab = TextInput::kKeyTab;

  struct TabRecord {
    std::weak_ptr<Card> card;
    std::wstring label;
    std::wstring message;
    std::wstring saved_text;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  // Makes the text input and the console card (appended to the card manager's list), lays the
  // frame out at the bottom of the screen and takes the keyboard.
  explicit InputBox(std::shared_ptr<ManagerAccessor> accessor);
  ~InputBox();
  InputBox(const InputBox&) = delete;
  InputBox& operator=(const InputBox&) = delete;

  // One tab for each card (console card included) whose InputBox.enable is true and whose
  // InputBox.onEnter holds a function now; the list does not change afterwards.
  void RebuildTabs();

  void Update(InputState& input);
  void AdvanceCaretBlink();
  void DrawFrame();
  void DrawTabs();
  void Draw();

  // The text input's Enter callback; always true (the line is cleared).
  bool OnEnter(const std::string& line);
  // The text of a console run's result, inside the console card's engine (its thread): "=> "
  // and the value's string form, or the error; cut to kMaxResultLength.
  static std::wstring ResultText(v8::Local<v8::Context> context, v8::Local<v8::Value> value,
                                 const std::string& error);
  // Main thread: shows a console result.
  void ShowResult(const std::wstring& message);
  // Makes a tab the selected one (-1 the console tab), keeping each tab's unfinished line.
  void SelectTab(int32_t index);
  void Focus();
  void ReleaseFocus();
  bool HasFocus() const;

  void ProcessTabClicks(const InputState& input);
  void ProcessMouse(InputState& input);
  void LayoutTabs();

  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t selected_tab() const { return selected_tab_; }
  const std::vector<TabRecord>& tabs() const { return tabs_; }
  const TabRecord& console_tab() const { return console_tab_; }
  TextInput& text_input() { return text_input_; }
  const std::shared_ptr<Card>& console_card() const { return console_card_; }

 private:
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  TextInput text_input_;
  int32_t font_ = -1;
  ImagePieces frame_images_;
  ImagePieces tab_images_;
  ImagePieces inactive_tab_images_;
  std::shared_ptr<ImageHandle> script_icon_;
  int32_t move_grab_x_ = -1;
  int32_t move_grab_y_ = -1;
  int32_t resize_grab_x_ = -1;
  int32_t resize_grab_y_ = -1;
  int32_t selected_tab_ = 0;
  std::vector<TabRecord> tabs_;
  TabRecord console_tab_;
  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<Card> console_card_;
  // What a console line that waited for its card finds of the box (empty once it is gone).
  std::shared_ptr<InputBox*> self_ = std::make_shared<InputBox*>(this);
};
