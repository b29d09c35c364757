#pragma once
// A block of text that wraps to its width, with a text colour and a background colour; the one
// widget that calls the script's onclick handler.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/color_text.h"
#include "client/ui/label_rows.h"
#include "client/ui/ui_base.h"
#include "client/ui/widget_text_budget.h"

class UILabel : public UIBase {
 public:
  static constexpr int32_t kRowHeight = 17;

  UILabel();
  ~UILabel() override;

  // Stores the text, cut to kMaxWidgetTextUnits, and measures each of its characters in the
  // shared font.
  void SetText(const std::wstring& text);
  // Stores a text that a script gave, cut to kMaxWidgetTextUnits and to what is left of the
  // widget text budget of the script's engine instance (when it has one); the label's former
  // text gives its share back first.
  void SetScriptText(v8::Isolate* isolate, v8::Local<v8::String> text);
  const std::wstring& text() const { return text_; }
  const std::vector<LabelRow>& rows() const { return rows_; }

  // Wraps the text to its width: the stretched width, else width_ when above 0, else the whole
  // text on one row; the height is 17 pixels a row unless stretched. Always placed at the
  // parent's left plus the left margin.
  void UpdatePosition() override;
  // A press inside (edges included) hands a call of onclick to the engine instance's owner
  // (widget_binding::RunHandler), which makes it later, inside the instance.
  void ProcessInput(InputState& input) override;
  // Inside the engine instance: calls onclick (when the label still has one) with the global
  // object as the receiver; what it throws is logged.
  void CallOnClick(v8::Isolate* isolate);
  void Update() override { UpdatePosition(); }
  void Draw() override;

  // The members every widget has, then text, bgcolor and color.
  static void RegisterMembers(v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> instance);

  std::wstring text_;
  std::vector<LabelRow> rows_;
  std::vector<int32_t> char_widths_;
  int32_t font_;
  UIColor color_;
  UIColor bgcolor_;

 private:
  // Gives the share of the budget that the current text holds back.
  void ReturnShare();

  std::shared_ptr<WidgetTextBudget> budget_;
  size_t share_ = 0;
  // The row width of the last layout, which a new text is broken to until the next one.
  int32_t row_limit_ = INT32_MAX;
};
