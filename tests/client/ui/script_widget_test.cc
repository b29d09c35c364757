// Widget objects made from scripts: constructors, members and their conversions, links between
// widgets, and the guards around them (cycles, objects that are no widgets, collection of
// trees nothing holds, trees changed while they are walked, lists of any size).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/script/script_api.h"
#include "client/script/script_environment.h"
#include "client/script/ui_classes.h"
#include "client/ui/ui_board.h"
#include "client/ui/ui_button.h"
#include "client/ui/ui_group.h"
#include "client/ui/ui_label.h"
#include "client/ui/ui_list.h"
#include "client/ui/widget_binding.h"
#include "client/ui/widget_text.h"
#include "client/ui/widget_text_budget.h"
#include "tests/support/script/script_test_support.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/ui/ui_test_support.h"
#include "tests/support/ui/widget_text_cuts.h"

namespace {

using ui_test::Mouse;

void CollectNative(const v8::FunctionCallbackInfo<v8::Value>& args) {
  args.GetIsolate()->LowMemoryNotification();
}

class ScriptWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_test::LogText();  // places the log before anything is logged
    env_ = std::make_unique<ScriptEnvironment>();
    ui_classes::InstallUIClasses(*env_, this);
    env_->RunInContext([&](v8::Local<v8::Context>) {
      ScriptApi::SetFunction(*env_, "collect", CollectNative, v8::Local<v8::Value>());
    });
    UISuper::SetStackingCounter(0);
    Input::Reset();
  }

  // The script's result as text, or "Error: " and the error, once the calls handed to the
  // environment's thread (a label's onclick) have run.
  std::string Run(const std::string& source) {
    EXPECT_TRUE(WaitUntil([&] { return env_->events().Idle(); })) << "a handed call never ended";
    std::string out;
    env_->Execute(source, "test", [&](v8::Local<v8::Value> value, const std::string& error) {
      if (!error.empty()) {
        out = "Error: " + error;
        return;
      }
      v8::String::Utf8Value text(env_->isolate(), value);
      out = *text ? *text : "";
    });
    return out;
  }

  // The widget of the object a script yields, null when it yields no widget object.
  template <class W = UIBase>
  std::shared_ptr<W> Widget(const std::string& source) {
    std::shared_ptr<UIBase> widget;
    env_->Execute(source, "test", [&](v8::Local<v8::Value> value, const std::string&) {
      widget = widget_binding::GetWidget(env_->isolate(), value);
    });
    return std::dynamic_pointer_cast<W>(widget);
  }

  void InContext(const std::function<void()>& f) {
    env_->RunInContext([&](v8::Local<v8::Context>) { f(); });
  }

  void CollectGarbage() {
    InContext([&] { env_->isolate()->LowMemoryNotification(); });
  }

  size_t Bound() { return widget_binding::BoundCount(env_->isolate()); }

  std::unique_ptr<ScriptEnvironment> env_;
};

TEST_F(ScriptWidgetTest, ConstructorsMakeWidgetsOfTheirClass) {
  EXPECT_TRUE(Widget<UIBoard>("new UI._Board"));
  EXPECT_TRUE(Widget<UIButton>("new UI._Button"));
  EXPECT_TRUE(Widget<UILabel>("new UI._Label"));
  EXPECT_TRUE(Widget<UIList>("new UI._List"));
  EXPECT_TRUE(Widget<UIGroup>("new UI._Group"));
  // Arguments change nothing.
  EXPECT_EQ(Run("var b = new UI._Board(1, 2, {width: 5}); [b.width, b.top, b.docking].join()"),
            "100,12,3");
  EXPECT_EQ(Run("UI.DOCKING_TOP + ',' + UI.DOCKING_LEFT + ',' + UI.DOCKING_RIGHT + ',' + "
                "UI.DOCKING_BOTTOM"),
            "1,2,4,8");
  // The constructors, then the docking constants, in the order they are defined.
  EXPECT_EQ(Run("Object.keys(UI).join()"),
            "_Button,_Board,_Label,_List,_Group,DOCKING_LEFT,DOCKING_TOP,DOCKING_BOTTOM,"
            "DOCKING_RIGHT");
}

TEST_F(ScriptWidgetTest, ConstructorsAreReadOnlyAndNeedNew) {
  EXPECT_EQ(Run("UI._Board = 5; typeof UI._Board"), "function");
  EXPECT_EQ(Run("try { UI._Label(); 'made' } catch (e) { e instanceof TypeError }"), "true");
  EXPECT_EQ(Run("var o = new UI._Board; try { UI._Board.call(o); 'made' } catch (e) { 'refused' }"),
            "refused");
  EXPECT_EQ(Run("UI = 3; UI"), "3");
}

TEST_F(ScriptWidgetTest, ScriptSubclassesAreWidgets) {
  EXPECT_EQ(Run("class Board extends UI._Board { constructor() { super(); this.width = 321; } }"
                "var sub = new Board; var g = new UI._Group; g.addChild(sub);"
                "[sub.width, sub.parent() === g].join()"),
            "321,true");
}

TEST_F(ScriptWidgetTest, IntegerConversionsKeepTheLow32Bits) {
  struct Case {
    const char* value;
    const char* stored;
  } cases[] = {
      {"12.9", "12"},
      {"'40'", "40"},
      {"NaN", "0"},
      {"-3.7", "-3"},
      {"2 ** 32 + 5", "5"},
      {"2 ** 31", "-2147483648"},
      {"-(2 ** 31) - 1", "2147483647"},
      {"Infinity", "-1"},
      {"-Infinity", "0"},
      {"null", "0"},
      {"true", "1"},
      {"'abc'", "0"},
      {"undefined", "0"},
      {"({valueOf() { return 7.5 }})", "7"},
      {"[]", "0"},
      {"'  0x10 '", "16"},
  };
  Run("var w = new UI._Group");
  for (const auto& c : cases) {
    EXPECT_EQ(Run(std::string("w.docking = ") + c.value + "; w.docking"), c.stored) << c.value;
  }
}

TEST_F(ScriptWidgetTest, ThrowingConversionLeavesTheFieldUnchanged) {
  EXPECT_EQ(Run("var w = new UI._Board; w.min_width = 33;"
                "var bad = {valueOf() { throw new Error('no') }};"
                "var seen = [];"
                "for (const m of ['width', 'min_width', 'docking']) {"
                "  try { w[m] = bad } catch (e) { seen.push(e.message) } }"
                "[w.width, w.min_width, w.docking, seen.length].join()"),
            "100,33,3,3");
  auto label = Widget<UILabel>("var l = new UI._Label; l.text = 'kept'; l");
  EXPECT_EQ(Run("try { l.text = {toString() { throw 1 }} } catch (e) {} l.text"), "kept");
  EXPECT_EQ(Run("try { l.color = {toString() { throw 1 }} } catch (e) {} l.color"), "#ffffffff");
  ASSERT_TRUE(label);
}

TEST_F(ScriptWidgetTest, EveryIntegerMemberWritesItsField) {
  auto board = Widget<UIBoard>(
      "var b = new UI._Board; b.width = 1; b.height = 2; b.top = 3; b.left = 4; b.bottom = 5;"
      "b.right = 6; b.docking = 1024 + 3; b.max_width = 8; b.min_width = 9; b.max_height = 10;"
      "b.min_height = 11; b");
  ASSERT_TRUE(board);
  const int32_t fields[] = {board->width_,      board->height_,    board->top_,
                            board->left_,       board->bottom_,    board->right_,
                            board->docking_,    board->max_width_, board->min_width_,
                            board->max_height_, board->min_height_};
  const int32_t expected[] = {1, 2, 3, 4, 5, 6, 1027, 8, 9, 10, 11};
  for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(fields[i], expected[i]) << i;
  // docking reads back exactly what was written, bits without meaning included.
  EXPECT_EQ(Run("b.docking"), "1027");
  // Nothing is laid out by a member: a new size shows at the next update.
  EXPECT_EQ(board->rect_width_, 0);
  InContext([&] { board->Update(); });
  EXPECT_EQ(board->rect_width_, 1);
}

TEST_F(ScriptWidgetTest, VisibleStoresTheTruthOfTheValue) {
  struct Case {
    const char* value;
    const char* reads;
  } cases[] = {{"0", "false"},   {"''", "false"},   {"'0'", "true"}, {"({})", "true"},
               {"NaN", "false"}, {"null", "false"}, {"1", "true"},   {"[]", "true"}};
  Run("var v = new UI._Label");
  for (const auto& c : cases) {
    EXPECT_EQ(Run(std::string("v.visible = ") + c.value + "; v.visible"), c.reads) << c.value;
  }
}

TEST_F(ScriptWidgetTest, OnclickKeepsOnlyFunctions) {
  EXPECT_EQ(Run("var b = new UI._Button; typeof b.onclick"), "undefined");
  EXPECT_EQ(Run("var f = function() {}; b.onclick = f; b.onclick === f"), "true");
  EXPECT_EQ(Run("b.onclick = 5; b.onclick === f"), "true");
  EXPECT_EQ(Run("var g = () => 1; b.onclick = g; b.onclick === g"), "true");
}

TEST_F(ScriptWidgetTest, AddRemoveAndParent) {
  EXPECT_EQ(Run("var p = new UI._Board, c = new UI._Label;"
                "[p.parent(), c.parent()].map(String).join()"),
            "undefined,undefined");
  EXPECT_EQ(Run("p.addChild(c) === p && c.parent() === p"), "true");
  EXPECT_EQ(Run("p.removeChild(c) === p && c.parent() === undefined"), "true");
  // Removing what is not a child changes nothing; so does removing twice.
  EXPECT_EQ(Run("p.addChild(c); p.removeChild(new UI._Label); p.removeChild(5);"
                "c.parent() === p"),
            "true");
  auto parent = Widget("p");
  EXPECT_EQ(parent->ChildCount(), 1u);
  EXPECT_EQ(Run("p.removeChild(c); p.removeChild(c); c.parent()"), "undefined");
  EXPECT_EQ(parent->ChildCount(), 0u);
}

TEST_F(ScriptWidgetTest, AddChildRefusesWhatIsNoWidget) {
  Run("var p = new UI._Group, c = new UI._Group");
  // Itself, nothing, primitives, plain objects, and objects with an internal field that
  // holds something else (the UI object holds its owner there).
  for (const char* arg : {"p", "", "5", "'c'", "({})", "UI", "Object.create(c)", "[c]", "null"}) {
    EXPECT_EQ(Run(std::string("p.addChild(") + arg + ") === p"), "true") << arg;
  }
  EXPECT_EQ(Widget("p")->ChildCount(), 0u);
  // A member called on something that is no widget does nothing.
  EXPECT_EQ(Run("p.addChild.call(UI, c) === UI && c.parent() === undefined"), "true");
  EXPECT_EQ(Run("String(p.parent.call({}))"), "undefined");
  EXPECT_EQ(Run("var l = new UI._List; l.addItem(UI); l.addItem({}); l.addItem(l);"
                "l.addItem.call(p, c); c.parent() === undefined"),
            "true");
  EXPECT_EQ(Widget<UIList>("l")->ItemCount(), 0u);
}

TEST_F(ScriptWidgetTest, LinksThatWouldCloseACycleAreRefused) {
  EXPECT_EQ(Run("var a = new UI._Group, b = new UI._Group, c = new UI._Group;"
                "a.addChild(b); b.addChild(c); c.addChild(a); b.addChild(a);"
                "[a.parent() === undefined, c.parent() === b].join()"),
            "true,true");
  auto a = Widget("a");
  auto c = Widget("c");
  EXPECT_EQ(c->ChildCount(), 0u);
  // A list item that is one of the list's ancestors.
  EXPECT_EQ(Run("var l = new UI._List; c.addChild(l); l.addItem(a); l.addItem(c);"
                "l.addItem(l); a.parent() === undefined && l.parent() === c"),
            "true");
  EXPECT_EQ(Widget<UIList>("l")->ItemCount(), 0u);
  // The tree stays walkable.
  InContext([&] {
    InputState input;
    a->ProcessInput(input);
    a->Update();
    a->Draw();
    a->VisitChildren();
    Widget("l")->BringToFront();
  });
  EXPECT_EQ(a->z_order_, 1);
}

TEST_F(ScriptWidgetTest, AChildMovesToItsNewParent) {
  EXPECT_EQ(Run("var p1 = new UI._Group, p2 = new UI._Group, c = new UI._Label;"
                "p1.addChild(c); p2.addChild(c); c.parent() === p2"),
            "true");
  EXPECT_EQ(Widget("p1")->ChildCount(), 0u);
  EXPECT_EQ(Widget("p2")->ChildCount(), 1u);
  // From a list's items to a group's children, and adding twice moves to the end.
  EXPECT_EQ(Run("var l = new UI._List; l.addItem(c); p2.addChild(c); p2.addChild(c);"
                "c.parent() === p2"),
            "true");
  EXPECT_EQ(Widget<UIList>("l")->ItemCount(), 0u);
  EXPECT_EQ(Widget("p2")->ChildCount(), 1u);
}

TEST_F(ScriptWidgetTest, ChildrenLayOutInsideTheParentsScreenRect) {
  auto parent = Widget<UIBoard>("var p = new UI._Board; p.width = 300; p.height = 200; p");
  auto child = Widget(
      "var c = new UI._Group; c.width = 50; c.height = 40;"
      "c.docking = UI.DOCKING_RIGHT | UI.DOCKING_BOTTOM; p.addChild(c); c");
  InContext([&] {
    parent->offset_x_ = 100;
    parent->offset_y_ = 7;
    parent->Update();
  });
  EXPECT_EQ(parent->ScreenRect(), (UIRect{112, 19, 300, 200}));
  EXPECT_EQ(child->LaidOutRect(), (UIRect{112 + 300 - 12 - 50, 19 + 200 - 12 - 40, 50, 40}));
  Run("p.removeChild(c)");
  InContext([&] { child->Update(); });
  EXPECT_EQ(child->LaidOutRect(), (UIRect{800 - 12 - 50, 600 - 12 - 40, 50, 40}));
}

TEST_F(ScriptWidgetTest, RaisingAGrandchildStampsFromTheTop) {
  auto grandchild = Widget(
      "var top = new UI._Board, mid = new UI._Group, low = new UI._List;"
      "top.addChild(mid); mid.addChild(low); low");
  UISuper::SetStackingCounter(10);
  InContext([&] { grandchild->BringToFront(); });
  EXPECT_EQ(Widget("top")->z_order_, 11);
  EXPECT_EQ(Widget("mid")->z_order_, 12);
  EXPECT_EQ(grandchild->z_order_, 13);
}

TEST_F(ScriptWidgetTest, TreesThatNothingHoldsAreCollected) {
  CollectGarbage();
  const size_t before = Bound();
  std::weak_ptr<UIBase> board = Widget(
      "(function () {"
      "  var b = new UI._Board, l = new UI._List, g = new UI._Group;"
      "  b.addChild(g); g.addChild(l);"
      "  for (var i = 0; i < 20; ++i) {"
      "    var label = new UI._Label; label.text = 'item ' + i;"
      "    label.onclick = function () { return [b, l, label] };"  // handlers that hold the tree
      "    l.addItem(label);"
      "  }"
      "  g.onclick = function () { return b };"
      "  return b;"
      "})()");
  EXPECT_FALSE(board.expired());
  EXPECT_EQ(Bound(), before + 23);
  CollectGarbage();
  EXPECT_TRUE(board.expired());
  EXPECT_EQ(Bound(), before);
}

TEST_F(ScriptWidgetTest, AHeldTreeStaysUntilItIsDropped) {
  auto held = Widget(
      "var keep = new UI._Board, leaf; (function () {"
      "  var g = new UI._Group; keep.addChild(g); leaf = new UI._Label;"
      "  g.addChild(leaf);"
      "})(); keep");
  std::weak_ptr<UIBase> board = held;
  held.reset();
  CollectGarbage();
  ASSERT_FALSE(board.expired());
  EXPECT_EQ(Bound(), 3u);
  // A grandchild alone keeps its parents alive.
  EXPECT_EQ(Run("keep = undefined; 'ok'"), "ok");
  CollectGarbage();
  EXPECT_EQ(Bound(), 3u);
  Run("leaf = undefined");
  CollectGarbage();
  EXPECT_TRUE(board.expired());
  EXPECT_EQ(Bound(), 0u);
}

TEST_F(ScriptWidgetTest, HandlersMayChangeTheTreeWhileItIsWalked) {
  // Three labels on top of each other: a press reaches all of them. The first handler removes
  // the second label, adds many new ones and collects garbage; the walk goes on over what the
  // tree held when it started, and the new children wait for the next walk.
  auto group = Widget(
      "var calls = []; var g = new UI._Group;"
      "var l1 = new UI._Label, l2 = new UI._Label, l3 = new UI._Label;"
      "for (const l of [l1, l2, l3]) { l.width = 50; l.text = 'x'; g.addChild(l); }"
      "l1.onclick = function () {"
      "  calls.push(1); g.removeChild(l2);"
      "  for (var i = 0; i < 100; ++i) { var n = new UI._Label; n.onclick = () => calls.push(9);"
      "    g.addChild(n); }"
      "  collect();"
      "};"
      "l2.onclick = function () { calls.push(2) };"
      "l3.onclick = function () { calls.push(3); g.removeChild(l3); };"
      "g");
  InContext([&] {
    group->Update();
    InputState input = Mouse(30, 30, 1);  // labels sit at (24, 24) inside the group
    group->ProcessInput(input);
  });
  EXPECT_EQ(Run("calls.join()"), "1,2,3");
  EXPECT_EQ(group->ChildCount(), 101u);
  // The next walk sees the new children.
  InContext([&] {
    group->Update();
    InputState input = Mouse(30, 30, 1);  // labels sit at (24, 24) inside the group
    group->ProcessInput(input);
  });
  EXPECT_EQ(Run("calls.length"), "104");
}

TEST_F(ScriptWidgetTest, LabelClickCallsOnclickOncePerPressWithTheGlobalReceiver) {
  auto label = Widget<UILabel>(
      "var clicks = 0, receiver; var lab = new UI._Label; lab.width = 60; lab.text = 'click me';"
      "lab.onclick = function () { ++clicks; receiver = this; }; lab");
  InContext([&] { label->Update(); });
  const UIRect r = label->ScreenRect();
  ASSERT_EQ(r, (UIRect{12, 12, 60, 17 * static_cast<int32_t>(label->rows_.size())}));
  struct Step {
    int x, y, frames;
  } steps[] = {{r.Right(), r.Bottom(), 1},
               {r.Right(), r.Bottom(), 2},
               {r.Right() + 1, r.y, 1},
               {r.x, r.y, 0}};
  for (const auto& s : steps) {
    InContext([&] {
      InputState input = Mouse(s.x, s.y, s.frames);
      label->ProcessInput(input);
      EXPECT_EQ(input.left_frames, s.frames);  // the press is not taken
    });
  }
  EXPECT_EQ(Run("clicks + ',' + (receiver === globalThis)"), "1,true");
  // A handler that throws ends only its own call.
  Run("lab.onclick = function () { throw new Error('boom') }");
  InContext([&] {
    InputState input = Mouse(20, 20, 1);
    label->ProcessInput(input);
  });
  EXPECT_EQ(Run("'still running'"), "still running");
}

TEST_F(ScriptWidgetTest, LabelTextAndColours) {
  EXPECT_EQ(Run("var t = new UI._Label; t.text = 'h\\u00e9llo \\u65e5\\u672c'; t.text"),
            "h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC");
  auto label = Widget<UILabel>("t");
  EXPECT_EQ(label->text_, L"h\u00e9llo \u65e5\u672c");
  EXPECT_EQ(label->char_widths_.size(), label->text_.size());
  EXPECT_EQ(Run("t.text = 42; t.text"), "42");
  EXPECT_EQ(Run("t.color"), "#ffffffff");
  EXPECT_EQ(Run("t.color = '#102030'; t.color"), "#102030ff");
  EXPECT_EQ(Run("t.bgcolor = '#10203040'; t.bgcolor"), "#10203040");
  EXPECT_EQ(Run("t.bgcolor = '#10'; t.bgcolor"), "#ffffffff");
  EXPECT_EQ(label->color_, (UIColor{16, 32, 48, 255}));
}

// A label keeps at most kMaxWidgetTextUnits UTF-16 units of what a script gives it, cut between
// characters; reading the text back gives what it kept.
TEST_F(ScriptWidgetTest, LabelTextIsCutAtItsBoundBetweenCharacters) {
  Run("var n = " + std::to_string(kMaxWidgetTextUnits) + ", t = new UI._Label; t.width = 1;");
  auto label = Widget<UILabel>("t");
  ASSERT_TRUE(label);
  for (const widget_text_cuts::Case& c : widget_text_cuts::Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run("t.text = " + widget_text_cuts::Script(c.given) + "; var k = " +
                  widget_text_cuts::Script(c.kept) + "; [t.text === k, t.text.length <= n].join()"),
              "true,true");
    // What the label keeps and lays out follows the cut text.
    InContext([&] { label->Update(); });
    EXPECT_EQ(label->text_, widget_text_cuts::Text(c.kept));
    EXPECT_LE(label->text_.size(), kMaxWidgetTextUnits);
    EXPECT_EQ(label->char_widths_.size(), label->text_.size());
    EXPECT_LE(label->rows_.size(), label->text_.size() + 1);
  }
}

// The labels of one engine instance share one budget of text: past it a text keeps only what is
// left, and a label whose text gets shorter or that is collected gives its share back.
TEST_F(ScriptWidgetTest, LabelsOfOneInstanceShareOneTextBudget) {
  const std::shared_ptr<WidgetTextBudget> budget = widget_binding::TextBudgetOf(env_->isolate());
  ASSERT_TRUE(budget);
  const size_t n = kMaxWidgetTextUnits;
  const size_t fill = budget->limit() / n;
  auto lines = [] {
    return CountOccurrences(script_test::LogText(), "characters of widget text, the most it may");
  };
  const size_t lines_before = lines();
  Run("var n = " + std::to_string(n) + ", full = 'a'.repeat(n), kept = [];"
      "for (var i = 0; i < " + std::to_string(fill) + "; ++i) {"
      "  var label = new UI._Label; label.text = full; kept.push(label); }");
  EXPECT_EQ(budget->used(), budget->limit());
  // A new text gets nothing; a label given its text again keeps its own share.
  EXPECT_EQ(Run("var extra = new UI._Label; extra.text = full; extra.text.length"), "0");
  EXPECT_EQ(Run("kept[0].text = full + 'more'; kept[0].text.length"), std::to_string(n));
  // A shorter text gives back what it no longer keeps.
  EXPECT_EQ(Run("kept[1].text = 'a'.repeat(n - 100); extra.text = full; extra.text.length"),
            "100");
  EXPECT_EQ(lines() - lines_before, 1u);
  // A label that is collected gives back its share.
  Run("kept.splice(2, 1); label = null;");
  CollectGarbage();
  EXPECT_EQ(budget->used(), budget->limit() - n);
  EXPECT_EQ(Run("var again = new UI._Label; again.text = full; again.text.length"),
            std::to_string(n));
  // Under half the budget, running out is reported again.
  Run("kept.forEach(l => l.text = ''); again.text = ''; extra.text = '';"
      "for (var i = 0; i <= " + std::to_string(fill) + "; ++i) kept[i % kept.length].text = full;"
      "again.text = full; extra.text = full;");
  EXPECT_EQ(lines() - lines_before, 2u);
}

// Three groups 40 high in a list 100 high at (12, 12).
class ScriptListTest : public ScriptWidgetTest {
 protected:
  void SetUp() override {
    ScriptWidgetTest::SetUp();
    list_ = Widget<UIList>(
        "var list = new UI._List; list.width = 200; list.height = 100;"
        "var items = [0, 1, 2].map(function (i) {"
        "  var g = new UI._Group; g.height = 40; list.addItem(g); return g; });"
        "list");
    ASSERT_TRUE(list_);
    Frame();
  }
  void Frame() {
    InContext([&] { list_->Update(); });
  }
  InputState Feed(int x, int y, int frames, int wheel = 0) {
    InputState input;
    InContext([&] {
      input = Mouse(x, y, frames);
      input.wheel = wheel;
      list_->ProcessInput(input);
    });
    return input;
  }
  std::shared_ptr<UIList> list_;
};

TEST_F(ScriptListTest, StacksItsItemsAndSizesTheThumb) {
  EXPECT_EQ(list_->scroll_max_, 20);
  EXPECT_EQ(list_->thumb_height_, 83);
  EXPECT_EQ(list_->first_visible_, 0);
  EXPECT_EQ(list_->last_visible_, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Widget("items[" + std::to_string(k) + "]")->ScreenRect().y, 12 + 40 * k) << k;
  }
}

// A group that notes each time it is drawn.
class DrawProbe : public UIGroup {
 public:
  static inline std::vector<const UIBase*> drawn;
  void Draw() override {
    drawn.push_back(this);
    UIGroup::Draw();
  }
};

void ConstructDrawProbe(const v8::FunctionCallbackInfo<v8::Value>& args) {
  widget_binding::Bind(args.GetIsolate(), args.This(), std::make_shared<DrawProbe>());
  args.GetReturnValue().Set(args.This());
}

// Four probes 40 high in a list 100 high: which items count as visible, and which are drawn,
// as the list scrolls from 0 to its end at 60.
TEST_F(ScriptListTest, DrawsFromTheFirstToTheLastPartlyVisibleItem) {
  InContext([&] {
    v8::Isolate* isolate = env_->isolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::ObjectTemplate> holder = v8::ObjectTemplate::New(isolate);
    ui_classes::RegisterWidgetClass(isolate, holder, "Probe", ConstructDrawProbe,
                                    UIBase::RegisterMembers);
    context->Global()
        ->Set(context, v8::String::NewFromUtf8Literal(isolate, "Probes"),
              holder->NewInstance(context).ToLocalChecked())
        .Check();
  });
  auto list = Widget<UIList>(
      "var plist = new UI._List; plist.height = 100;"
      "var probes = [0, 1, 2, 3].map(function () {"
      "  var p = new Probes._Probe; p.height = 40; plist.addItem(p); return p; });"
      "plist");
  ASSERT_TRUE(list);
  std::vector<const UIBase*> probes;
  for (int k = 0; k < 4; ++k) {
    probes.push_back(Widget("probes[" + std::to_string(k) + "]").get());
    ASSERT_TRUE(probes.back());
  }
  struct Case {
    int scroll;
    int first, last;
  } cases[] = {
      {0, 0, 2},   // the third item crosses the bottom; the fourth, below it, is not drawn
      {20, 0, 3},  // the third ends right at the bottom, so the fourth is the one that crosses
      {40, 1, 3},  // the first ends right at the top: not visible
      {60, 1, 3},  // nothing crosses the bottom: up to the last item
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("scroll " + std::to_string(c.scroll));
    Run("plist.scroll_y = " + std::to_string(c.scroll));
    DrawProbe::drawn.clear();
    InContext([&] {
      list->Update();
      list->Update();  // the first update applies the scroll
      list->Draw();
    });
    ASSERT_EQ(list->scroll_y_, c.scroll);
    EXPECT_EQ(list->first_visible_, c.first);
    EXPECT_EQ(list->last_visible_, c.last);
    EXPECT_EQ(DrawProbe::drawn,
              std::vector<const UIBase*>(probes.begin() + c.first, probes.begin() + c.last + 1));
  }
  // A hidden list draws none of its items.
  Run("plist.visible = false");
  DrawProbe::drawn.clear();
  InContext([&] { list->Draw(); });
  EXPECT_TRUE(DrawProbe::drawn.empty());
}

TEST_F(ScriptListTest, WheelScrollsInsideTheList) {
  InputState input = Feed(100, 50, 0, -1);
  EXPECT_EQ(list_->scroll_y_, 20);
  EXPECT_EQ(input.wheel, 0);  // taken
  Frame();
  EXPECT_EQ(Widget("items[0]")->ScreenRect().y, 12 - 20);
  EXPECT_EQ(list_->thumb_y_, 17);
  Feed(100, 50, 0, 3);
  EXPECT_EQ(list_->scroll_y_, 0);
  // Outside the list the wheel stays for others.
  input = Feed(300, 50, 0, -1);
  EXPECT_EQ(list_->scroll_y_, 0);
  EXPECT_EQ(input.wheel, -1);
}

TEST_F(ScriptListTest, ScriptScrollWaitsForTheNextUpdate) {
  EXPECT_EQ(Run("list.scroll_y = 1000; list.scroll_y"), "0");
  Frame();
  EXPECT_EQ(Run("list.scroll_y"), "20");
  EXPECT_EQ(Run("list.scroll_y = -5; list.scroll_y"), "20");
  Frame();
  EXPECT_EQ(list_->scroll_y_, 20);
  EXPECT_EQ(Run("list.scroll_y = 7"), "7");
  Frame();
  EXPECT_EQ(list_->scroll_y_, 7);
}

TEST_F(ScriptListTest, ThumbDragScrollsAndTakesThePress) {
  // The thumb spans x 212 - 22 ... 212 - 6 and y 12 ... 95.
  UISuper::SetStackingCounter(5);
  InputState input = Feed(195, 20, 1);
  EXPECT_EQ(list_->thumb_grab_, 8);
  EXPECT_EQ(list_->z_order_, 6);
  EXPECT_EQ(input.left_down, 0);
  input = Feed(195, 20 + 17, 2);  // the whole free track of 17 pixels down
  EXPECT_EQ(list_->scroll_y_, 20);
  EXPECT_EQ(input.left_frames, 0);
  Feed(195, 20 + 17, 0);
  EXPECT_EQ(list_->thumb_grab_, -1);
  // A press beside the thumb does not grab it.
  input = Feed(189, 20, 1);
  EXPECT_EQ(list_->thumb_grab_, -1);
  EXPECT_EQ(input.left_frames, 1);
}

TEST_F(ScriptListTest, ItemsGetInputOnlyWhileTheMouseIsWithinTheList) {
  auto list = Widget<UIList>(
      "var hits = 0; var l2 = new UI._List; l2.height = 60; l2.left = 300;"
      "var lab = new UI._Label; lab.width = 80; lab.text = 'x'; lab.onclick = () => ++hits;"
      "var spacer = new UI._Group; spacer.height = 60;"
      "l2.addItem(lab); l2.addItem(spacer); l2.scroll_y = 1000; l2");
  InContext([&] {
    list->Update();
    list->Update();  // applies the pending scroll: the label sits above the list's top
    for (auto [x, y] : {std::pair{320, 2}, std::pair{320, 12}, std::pair{320, 72}}) {
      InputState input = Mouse(x, y, 1);
      list->ProcessInput(input);
    }
  });
  EXPECT_EQ(Run("hits"), "0");
  EXPECT_EQ(Run("l2.scroll_y = 0; 'ok'"), "ok");
  InContext([&] {
    list->Update();
    list->Update();
    InputState input = Mouse(320, 14, 1);
    list->ProcessInput(input);
  });
  EXPECT_EQ(Run("hits"), "1");
}

TEST_F(ScriptListTest, ChildrenOfAListAreHeldButNotWalked) {
  auto child = Widget("var extra = new UI._Group; list.addChild(extra); extra");
  Frame();
  EXPECT_EQ(child->rect_width_, 0);  // never laid out by the list
  EXPECT_EQ(list_->ChildCount(), 1u);
  EXPECT_EQ(list_->ItemCount(), 3u);
}

TEST_F(ScriptListTest, NoSizeAScriptSetsDividesByZero) {
  const char* setups[] = {
      "list.height = 0",
      "list.height = -50",
      "list.height = 1",
      "list.height = 10; items.forEach(g => g.height = 0)",
      "list.height = 0; items.forEach(g => g.height = 0)",
      "list.height = 20; items.forEach(g => g.height = 2 ** 31 - 1)",
      "list.height = -(2 ** 31); items.forEach(g => g.height = -(2 ** 31))",
      "list.docking = 9; list.top = 400; list.bottom = 400",
      "items.forEach(g => list.removeItem(g))",
  };
  for (const char* setup : setups) {
    SCOPED_TRACE(setup);
    Run(std::string("list.height = 100; list.docking = 3; list.top = 12; list.bottom = 12;"
                    "items.forEach(g => { g.height = 40; list.addItem(g) }); ") +
        setup + "; list.scroll_y = 500");
    for (int frame = 0; frame < 3; ++frame) {
      Frame();
      const UIRect r = list_->ScreenRect();
      const int thumb_x = r.Right() - 10;
      Feed(thumb_x, r.y + list_->thumb_y_, 1, -2);
      Feed(thumb_x, r.y + 300, 2);
      Feed(thumb_x, r.y - 300, 3);
      EXPECT_GE(list_->scroll_y_, 0);
      EXPECT_LE(list_->scroll_y_, std::max(list_->scroll_max_, 0));
      EXPECT_GE(list_->thumb_height_, 0);
    }
  }
}

TEST_F(ScriptWidgetTest, DeepTreesAreWalkedToABoundedDepth) {
  auto top = Widget(
      "var root = new UI._Group, at = root;"
      "for (var i = 0; i < 1000; ++i) { var n = new UI._Group; at.addChild(n); at = n; }"
      "root");
  auto deepest = Widget("at");
  InContext([&] {
    InputState input = Mouse(20, 20, 1);
    top->ProcessInput(input);
    top->Update();
    top->Draw();
    top->VisitChildren();
    deepest->BringToFront();
  });
  EXPECT_EQ(top->rect_width_, 100);
  EXPECT_EQ(deepest->rect_width_, 0);  // below the walked depth
  EXPECT_EQ(top->z_order_, 1);
  EXPECT_EQ(deepest->z_order_, 1001);
}

TEST_F(ScriptWidgetTest, AWidgetKeptBeyondItsEnvironmentLetsGoOfItsHandles) {
  auto child = Widget("var p = new UI._Board, c = new UI._Label; p.addChild(c); c");
  ASSERT_TRUE(child);
  env_.reset();
  EXPECT_FALSE(child->HasParent());
  child->UpdatePosition();  // lays out against the screen, touching no engine
  EXPECT_EQ(child->rect_x_, 12);
}

}  // namespace
