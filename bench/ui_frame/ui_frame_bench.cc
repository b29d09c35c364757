// Per-frame CPU cost of a card-sized board tree: a board with 20 groups, each holding four
// labels, a button and a list of three labels (201 widgets, 140 of them labels), built from a
// script as a card builds it. Measures the frame's input pass (the mouse moving over the
// board, a press now and then), its update pass (layout and wrapping), and the draw submission
// into the kit (the window is hidden; needs a display, e.g. under xvfb-run).
//
//   xvfb-run -a bench/ui_frame/ui_frame_bench   (from the build's bin folder)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "client/input.h"
#include "client/script/script_environment.h"
#include "client/script/ui_classes.h"
#include "client/ui/ui_board.h"
#include "client/ui/widget_binding.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/window.h"

namespace {

constexpr const char* kTree = R"JS(
var board = new UI._Board;
board.width = 760; board.height = 560; board.max_width = 800; board.max_height = 600;
var count = 1;
for (var g = 0; g < 20; ++g) {
  var group = new UI._Group;
  group.left = 12 + (g % 5) * 148; group.top = 12 + Math.floor(g / 5) * 136;
  group.width = 140; group.height = 128;
  for (var l = 0; l < 4; ++l) {
    var label = new UI._Label;
    label.top = 4 + l * 18; label.left = 4; label.width = 130;
    label.text = 'Label ' + g + '.' + l + ' with a few words';
    label.color = '#ffffff'; label.bgcolor = '#20304080';
    label.onclick = function () { ++count; };
    group.addChild(label);
  }
  var button = new UI._Button;
  button.top = 80; button.left = 4; button.width = 40; button.height = 40;
  group.addChild(button);
  var list = new UI._List;
  list.top = 80; list.left = 50; list.width = 86; list.height = 40;
  for (var i = 0; i < 3; ++i) {
    var item = new UI._Label;
    item.width = 70; item.text = 'item ' + i; item.bgcolor = '#c0e0ff';
    list.addItem(item);
  }
  group.addChild(list);
  board.addChild(group);
  count += 10;
}
board;
)JS";

class Tree {
 public:
  Tree() {
    ui_classes::InstallUIClasses(env_, nullptr);
    env_.Execute(kTree, "bench", [&](v8::Local<v8::Value> value, const std::string&) {
      board_ = std::dynamic_pointer_cast<UIBoard>(widget_binding::GetWidget(env_.isolate(), value));
    });
    if (!board_ || widget_binding::BoundCount(env_.isolate()) != 201) std::abort();
    Frame(0);
  }
  void Input(int frame) {
    // The mouse sweeps the board; every 30th frame the left button goes down for a frame.
    ::Input::mouse_x = 20 + (frame * 7) % 740;
    ::Input::mouse_y = 20 + (frame * 3) % 540;
    ::Input::prev_left_down = ::Input::left_down;
    ::Input::left_down = frame % 30 == 0;
    ::Input::left_frames = ::Input::left_down ? 1 : 0;
    InputState state = InputState::FromInput();
    env_.RunInContext([&](v8::Local<v8::Context>) { board_->ProcessInput(state); });
  }
  void Update() {
    env_.RunInContext([&](v8::Local<v8::Context>) { board_->Update(); });
  }
  void Draw() {
    env_.RunInContext([&](v8::Local<v8::Context>) { board_->Draw(); });
  }
  void Frame(int frame) {
    Input(frame);
    Update();
  }

 private:
  ScriptEnvironment env_;
  std::shared_ptr<UIBoard> board_;
};

Tree& SharedTree() {
  static Tree* tree = new Tree();
  return *tree;
}

void BM_Input(benchmark::State& state) {
  Tree& tree = SharedTree();
  int frame = 0;
  for (auto _ : state) tree.Input(++frame);
}

void BM_Update(benchmark::State& state) {
  Tree& tree = SharedTree();
  for (auto _ : state) tree.Update();
}

void BM_DrawSubmission(benchmark::State& state) {
  if (!platform::IsInitialized()) {
    state.SkipWithError("no window (run under xvfb-run)");
    return;
  }
  Tree& tree = SharedTree();
  for (auto _ : state) {
    state.PauseTiming();
    platform::Clear();
    state.ResumeTiming();
    tree.Draw();
  }
  platform::Flip();
}

// The whole frame's CPU side: input, update and draw submission.
void BM_Frame(benchmark::State& state) {
  if (!platform::IsInitialized()) {
    state.SkipWithError("no window (run under xvfb-run)");
    return;
  }
  Tree& tree = SharedTree();
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::Clear();
    state.ResumeTiming();
    tree.Frame(++frame);
    tree.Draw();
  }
  platform::Flip();
}

BENCHMARK(BM_Input)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawSubmission)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (chdir(QQO_RUN_DIR) != 0) return 1;
  if (std::getenv("DISPLAY") != nullptr) {
    platform::GraphicsMode mode;
    mode.hidden = true;
    mode.refresh_rate = 0;
    mode.title = "ui frame bench";
    platform::Init(mode);
  }
  platform::RegisterFontFile(std::string("resources/fonts/umeplus-p-gothic.ttf"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (platform::IsInitialized()) platform::End();
  return 0;
}
