// A gallery of the client's widgets in a real window: a board built from a script, holding a
// label, a list long enough to scroll, a button, a group and a list inside a list, with a text
// input under it. It runs frames while a driver thread feeds real X input to the window through
// xdotool (wheel over the list, a click on the button and on the label, a drag of the board,
// typed text), then writes a screenshot and the facts of the last frame (the laid-out
// rectangles, the measured text width, the scroll, the clicks) for the window test to check.
//
//   ui_gallery <output folder> [--no-input]
//
// Runs from the runnable tree (resources/ under the working directory).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "client/input.h"
#include "client/script/script_environment.h"
#include "client/script/ui_classes.h"
#include "client/ui/shared_font.h"
#include "client/ui/text_input.h"
#include "client/ui/ui_board.h"
#include "client/ui/ui_button.h"
#include "client/ui/ui_label.h"
#include "client/ui/ui_list.h"
#include "client/ui/widget_binding.h"
#include "client/v8_text.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/text_entry.h"
#include "platform/window.h"

namespace {

constexpr const char* kTitle = "ui gallery";

constexpr const char* kScript = R"JS(
var board = new UI._Board;
board.left = 40; board.top = 30; board.width = 520; board.height = 400;

var title = new UI._Label;
title.width = 300; title.text = 'Gallery label'; title.color = '#ffff00'; title.bgcolor = '#304050';
var label_clicks = 0;
title.onclick = function () { ++label_clicks; };
board.addChild(title);

var list = new UI._List;
list.top = 40; list.width = 200; list.height = 120;
for (var i = 0; i < 30; ++i) {
  var item = new UI._Label;
  item.width = 180; item.text = 'Item ' + i; item.color = '#000000';
  item.bgcolor = i % 2 ? '#c0e0ff' : '#e0ffc0';
  list.addItem(item);
}
board.addChild(list);

var button = new UI._Button;
button.left = 240; button.top = 180; button.width = 120; button.height = 32;
board.addChild(button);

var group = new UI._Group;
group.left = 240; group.top = 40; group.width = 260; group.height = 120;
var in_group = new UI._Label;
in_group.text = 'In a group, docked to the bottom'; in_group.color = '#ffffff';
in_group.bgcolor = '#802020'; in_group.docking = UI.DOCKING_BOTTOM;
group.addChild(in_group);
board.addChild(group);

// A list inside a list: the inner one's tall items are clipped to it, and the outer list's
// later items to the outer one.
var outer = new UI._List;
outer.left = 240; outer.top = 230; outer.width = 200; outer.height = 80;
var inner = new UI._List;
inner.width = 190; inner.height = 50;
for (var k = 0; k < 3; ++k) {
  var tall = new UI._Label;
  tall.width = 180; tall.text = 'inner ' + k + '\nsecond row'; tall.color = '#000000';
  tall.bgcolor = '#00ffff';
  inner.addItem(tall);
}
outer.addItem(inner);
for (var m = 0; m < 5; ++m) {
  var small = new UI._Label;
  small.width = 60; small.text = 'L' + m; small.color = '#000000'; small.bgcolor = '#ff00ff';
  outer.addItem(small);
}
board.addChild(outer);
board;
)JS";

// The X input the driver sends, with pauses so that frames run in between.
constexpr const char* kDriver =
    "timeout 60 sh -c '"
    "w=$(xdotool search --sync --name \"ui gallery\" | head -n1) && "
    "xdotool windowfocus --sync $w; sleep 0.3; "
    "xdotool mousemove --window $w 152 130 && sleep 0.2 && "
    "xdotool click 5 && sleep 0.2 && xdotool click 5 && sleep 0.3 && "
    "xdotool mousemove --window $w 340 226 && sleep 0.2 && xdotool click 1 && sleep 0.3 && "
    "xdotool mousemove --window $w 72 50 && sleep 0.2 && xdotool click 1 && sleep 0.3 && "
    "xdotool mousemove --window $w 46 300 && sleep 0.2 && xdotool mousedown 1 && sleep 0.2 && "
    "xdotool mousemove --window $w 66 315 && sleep 0.2 && "
    "xdotool mousemove --window $w 86 330 && sleep 0.2 && xdotool mouseup 1 && sleep 0.3 && "
    "xdotool type --delay 40 \"hello\" && sleep 0.3'";

std::string Rect(const UIRect& r) {
  return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
         std::to_string(r.height);
}

std::shared_ptr<UIBase> Global(ScriptEnvironment& env, const std::string& name) {
  std::shared_ptr<UIBase> widget;
  env.Execute(name, "gallery", [&](v8::Local<v8::Value> value, const std::string&) {
    widget = widget_binding::GetWidget(env.isolate(), value);
  });
  return widget;
}

std::string GlobalText(ScriptEnvironment& env, const std::string& expression) {
  std::string text;
  env.Execute(expression, "gallery", [&](v8::Local<v8::Value> value, const std::string& error) {
    const std::optional<std::string> utf8 = v8_text::TryUtf8(env.isolate(), value);
    text = error.empty() && utf8 ? *utf8 : error;
  });
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_gallery <output folder> [--no-input]\n");
    return 2;
  }
  const std::string out = argv[1];
  const bool drive = !(argc > 2 && std::string(argv[2]) == "--no-input");

  platform::GraphicsMode mode;
  mode.width = 800;
  mode.height = 600;
  mode.title = kTitle;
  mode.refresh_rate = 60;
  if (platform::Init(mode) != 0) {
    std::fprintf(stderr, "the window did not open\n");
    return 1;
  }
  if (!platform::RegisterFontFile(std::string("resources/fonts/umeplus-p-gothic.ttf"))) {
    Logger::Error("Cannot load font: %s", "resources/fonts/umeplus-p-gothic.ttf");
  }

  int result = 0;
  {
    ScriptEnvironment env;
    ui_classes::InstallUIClasses(env, nullptr);
    std::shared_ptr<UIBoard> board;
    std::string error;
    env.Execute(kScript, "gallery.js", [&](v8::Local<v8::Value> value, const std::string& e) {
      board = std::dynamic_pointer_cast<UIBoard>(widget_binding::GetWidget(env.isolate(), value));
      error = e;
    });
    if (!board) {
      std::fprintf(stderr, "the gallery script failed: %s\n", error.c_str());
      platform::End();
      return 1;
    }
    auto button = std::dynamic_pointer_cast<UIButton>(Global(env, "button"));
    int button_clicks = 0;
    button->on_click_ = [&] { ++button_clicks; };

    TextInput input;
    input.x_ = 40;
    input.y_ = 480;
    input.width_ = 400;
    input.Activate();

    std::thread driver;
    std::atomic<int> driver_result{drive ? -1 : 0};
    if (drive) driver = std::thread([&] { driver_result = std::system(kDriver); });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int frames_after_driver = 0;
    bool saved = false;
    while (platform::ProcessMessages()) {
      Input::Update();
      InputState state = InputState::FromInput();
      input.Update(state);
      input.blink_ = (input.blink_ + 1) % 60;
      env.RunInContext([&](v8::Local<v8::Context>) {
        board->ProcessInput(state);
        board->Update();
      });

      platform::Clear();
      env.RunInContext([&](v8::Local<v8::Context>) { board->Draw(); });
      input.blink_ = 0;  // the caret shows in the screenshot
      input.Draw();

      if (driver_result.load() != -1) ++frames_after_driver;
      const bool last = frames_after_driver > 20 || std::chrono::steady_clock::now() > deadline;
      if (last) {
        saved = platform::SaveScreenPng(out + "/gallery.png", 0, 0, 800, 600) == 0;
        break;
      }
      platform::Flip();
    }
    if (driver.joinable()) driver.join();

    // The facts of the last frame.
    std::ofstream facts(out + "/gallery_facts.txt");
    facts << "driver " << driver_result.load() << "\n";
    facts << "saved " << saved << "\n";
    facts << "board " << Rect(board->ScreenRect()) << "\n";
    for (const char* name : {"title", "list", "button", "group", "in_group", "outer", "inner"}) {
      facts << name << " " << Rect(Global(env, name)->ScreenRect()) << "\n";
    }
    auto list = std::dynamic_pointer_cast<UIList>(Global(env, "list"));
    facts << "list_scroll " << list->scroll_y_ << " " << list->scroll_max_ << " " << list->thumb_y_
          << " " << list->thumb_height_ << "\n";
    auto title = std::dynamic_pointer_cast<UILabel>(Global(env, "title"));
    facts << "title_text_width " << platform::GetTextWidth(title->text_, GetSharedFont()) << "\n";
    facts << "label_clicks " << GlobalText(env, "label_clicks") << "\n";
    facts << "button_clicks " << button_clicks << "\n";
    facts << "input " << input.x_ << " " << input.y_ << " " << input.width_ << " " << input.height_
          << "\n";
    const std::wstring typed = input.GetText();
    facts << "input_text_width " << platform::GetTextWidth(typed, GetSharedFont()) << "\n";
    facts << "input_text " << unicode::Utf16ToUtf8(typed) << "\n";
    result = saved ? 0 : 1;
  }
  platform::End();
  return result;
}
