// Widget objects against hostile scripts: setters on Array.prototype that would run while the
// widgets keep their hidden arrays, trees deep or closed into cycles, sizes near the integer
// range, and values whose string conversion throws.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "client/script/ui_classes.h"
#include "client/ui/ui_board.h"
#include "client/ui/ui_label.h"
#include "client/ui/ui_list.h"
#include "client/ui/widget_binding.h"
#include "tests/support/script/script_test_support.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/ui/ui_test_support.h"

namespace {

class WidgetSafetyTest : public script_test::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ui_classes::InstallUIClasses(*env_, this);
    SetNative("collect", [](const v8::FunctionCallbackInfo<v8::Value>& args) {
      args.GetIsolate()->LowMemoryNotification();
    });
  }

  template <class W = UIBase>
  std::shared_ptr<W> Widget(const std::string& source) {
    std::shared_ptr<UIBase> widget;
    env_->Execute(source, "test.js", [&](v8::Local<v8::Value> value, const std::string&) {
      widget = widget_binding::GetWidget(env_->isolate(), value);
    });
    return std::dynamic_pointer_cast<W>(widget);
  }
};

// Index setters on Array.prototype that change the very lists the widgets are updating (and
// the parent links) whenever an array is written through [[Set]].
constexpr const char* kHostileSetters =
    "var setter_calls = 0;"
    "var p = new UI._Board, q = new UI._Group, c = new UI._Label, l = new UI._List;"
    "for (let i = 0; i < 64; ++i) {"
    "  Object.defineProperty(Array.prototype, i, { configurable: true,"
    "    set(v) {"
    "      ++setter_calls;"
    "      for (let k = 0; k < 50; ++k) p.addChild(new UI._Group);"  // grows the vector walked
    "      p.removeChild(c); q.addChild(p); p.addChild(q);"          // relinks the same pair
    "      collect();"
    "    } });"
    "}";

TEST_F(WidgetSafetyTest, ArrayPrototypeSettersNeverRunWhileWidgetsLink) {
  ASSERT_EQ(Run(std::string(kHostileSetters) + "'armed'"), "armed");
  EXPECT_EQ(Run("p.addChild(c); p.addChild(q); p.removeChild(c); p.addChild(c);"
                "l.addItem(c); l.addItem(new UI._Label); l.removeItem(c); q.addChild(c);"
                "setter_calls"),
            "0");
  // The links are exactly those asked for.
  EXPECT_EQ(Run("[c.parent() === q, q.parent() === p, p.parent() === undefined].join()"),
            "true,true,true");
  EXPECT_EQ(Widget("p")->ChildCount(), 1u);
  EXPECT_EQ(Widget("q")->ChildCount(), 1u);
  EXPECT_EQ(Widget<UIList>("l")->ItemCount(), 1u);
  // Still held through the hidden arrays after a collection.
  Run("collect()");
  EXPECT_EQ(Run("c = null; q = null; collect(); 'ok'"), "ok");
  auto board = Widget("p");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->ChildCount(), 1u);
  InContext([&] {
    board->Update();
    InputState input = ui_test::Mouse(30, 30, 1);
    board->ProcessInput(input);
    board->Draw();
  });
}

TEST_F(WidgetSafetyTest, NoLinkClosesACycle) {
  // Every order of links between three widgets (and a list's items): whatever is refused, the
  // parent chain of every widget ends.
  Run(kHostileSetters);
  const char* steps[] = {
      "a.addChild(b)", "b.addChild(a)", "b.addChild(c3)", "c3.addChild(a)", "a.addChild(c3)",
      "c3.addChild(b)", "l.addItem(a)",  "a.addChild(l)", "l.addItem(l)",  "b.removeChild(a)",
  };
  Run("var a = new UI._Group, b = new UI._Group, c3 = new UI._Group;"
      "function depth(w) { let n = 0; for (let u = w.parent(); u; u = u.parent()) {"
      "  if (++n > 100) return -1; } return n; }");
  for (const char* first : steps) {
    for (const char* second : steps) {
      SCOPED_TRACE(std::string(first) + "; " + second);
      Run(std::string(first) + ";" + second);
      EXPECT_EQ(Run("[a, b, c3, l].every(w => depth(w) >= 0)"), "true");
    }
  }
  auto a = Widget("a");
  InContext([&] { a->BringToFront(); });  // walks the parent chain: must end
}

TEST_F(WidgetSafetyTest, DeepTreesLinkWalkAndGo) {
  auto root = Widget(
      "var root = new UI._Board, at = root;"
      "for (var i = 0; i < 1000; ++i) { var n = new UI._Group; at.addChild(n); at = n; }"
      "root");
  ASSERT_TRUE(root);
  // The deepest widget may not take its root, nor any ancestor, as a child.
  EXPECT_EQ(Run("var mid = at; for (var k = 0; k < 500; ++k) mid = mid.parent();"
                "at.addChild(root); at.addChild(mid);"
                "var d = 0; for (var u = at.parent(); u; u = u.parent()) ++d;"
                "[root.parent(), d].join()"),
            ",1000");
  auto deepest = Widget("at");
  InContext([&] {
    InputState input = ui_test::Mouse(20, 20, 1);
    root->ProcessInput(input);
    root->Update();
    root->Draw();
    root->VisitChildren();
    deepest->BringToFront();
  });
  EXPECT_GT(deepest->z_order_, root->z_order_);
  // Dropped as a whole.
  std::weak_ptr<UIBase> gone = root;
  root.reset();
  deepest.reset();
  Run("root = at = n = mid = undefined; collect()");
  InContext([&] { env_->isolate()->LowMemoryNotification(); });
  EXPECT_TRUE(gone.expired());
}

// The widgets an environment holds at once are bounded: past the bound a constructor throws a
// RangeError and makes nothing, with one Error line for every refusal until the widgets have
// fallen to half the bound; widgets the engine collected free their places.
TEST_F(WidgetSafetyTest, AScriptHoldsNoMoreWidgetsThanTheBound) {
  constexpr size_t kBound = ui_classes::kMaxWidgets;
  const std::string line = "holds " + std::to_string(kBound) + " widgets, the most it may: further widgets are refused";
  const size_t lines_before = CountOccurrences(script_test::LogText(), line);
  const size_t bound_before = widget_binding::BoundCount(env_->isolate());
  const std::string fill =
      "var refused = 0, error = '';"
      "for (var i = 0; i < 1000; ++i) {"
      "  try { held.push(i % 2 ? new UI._Label : new UI._Group); } catch (e) { ++refused; error = String(e); }"
      "}";
  Run("var held = []; for (var i = " + std::to_string(bound_before) + "; i < " + std::to_string(kBound) +
      "; ++i) held.push(new UI._Label);");
  EXPECT_EQ(widget_binding::BoundCount(env_->isolate()), kBound);
  Run(fill);
  EXPECT_EQ(Run("refused"), "1000");
  EXPECT_EQ(Run("error"), "RangeError: no more widgets: a card may hold " + std::to_string(kBound));
  EXPECT_EQ(widget_binding::BoundCount(env_->isolate()), kBound);
  EXPECT_EQ(CountOccurrences(script_test::LogText(), line), lines_before + 1);

  // Half of them let go and collected: as many new ones fit again, and the next refusal is
  // reported again.
  Run("held.length = held.length - " + std::to_string(kBound / 2) + "; collect();");
  Run("held.push(new UI._Label)");  // frees what the collector gave back
  EXPECT_LE(widget_binding::BoundCount(env_->isolate()), kBound / 2 + 1);
  Run("for (var i = 0; i < " + std::to_string(kBound) + "; ++i) try { held.push(new UI._Label); } catch (e) {}");
  EXPECT_EQ(widget_binding::BoundCount(env_->isolate()), kBound);
  EXPECT_EQ(CountOccurrences(script_test::LogText(), line), lines_before + 2);
}

TEST_F(WidgetSafetyTest, SizesAScriptSetsStayFarFromTheIntegerRange) {
  struct Case {
    const char* value;
    const char* stored;
  } cases[] = {
      {"1e12", "1000000"},      {"-1e12", "-1000000"},    {"2 ** 31 - 1", "1000000"},
      {"-(2 ** 31)", "-1000000"}, {"999999", "999999"}, {"-999999", "-999999"},
      {"Infinity", "1000000"},  {"-Infinity", "-1000000"}, {"NaN", "0"},
      {"2 ** 32 + 5", "1000000"}, {"'12.5'", "12"},
  };
  Run("var b = new UI._Board, l = new UI._List, t = new UI._Label; b.addChild(l); b.addChild(t);");
  for (const char* member : {"width", "height", "top", "left", "bottom", "right"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(member) + " = " + c.value);
      EXPECT_EQ(Run(std::string("b.") + member + " = " + c.value + "; b." + member), c.stored);
    }
  }
  for (const char* member : {"max_width", "min_width", "max_height", "min_height"}) {
    EXPECT_EQ(Run(std::string("b.") + member + " = 2 ** 31 - 1; b." + member), "1000000");
  }
  // docking keeps its bits.
  EXPECT_EQ(Run("b.docking = 2 ** 31 - 1; b.docking"), "2147483647");

  // Frames, thumbs and rows at the extremes: every layout and draw stays in range.
  auto board = Widget<UIBoard>(
      "b.docking = 15; b.width = b.height = 1e9; b.left = b.top = -1e9; b.right = b.bottom = -1e9;"
      "l.width = l.height = 1e9; l.top = l.left = 1e9;"
      "for (let i = 0; i < 50; ++i) { const g = new UI._Group; g.height = 1e9; l.addItem(g); }"
      "l.scroll_y = 2 ** 31 - 1;"
      "t.width = 1e9; t.text = 'x'.repeat(100); t.left = -1e9; b");
  ASSERT_TRUE(board);
  auto list = Widget<UIList>("l");
  InContext([&] {
    for (int frame = 0; frame < 3; ++frame) {
      board->Update();
      InputState input = ui_test::Mouse(400, 300, frame == 0 ? 1 : 2);
      input.wheel = -3;
      board->ProcessInput(input);
      board->Draw();
    }
  });
  for (const UIRect& r : {board->ScreenRect(), list->ScreenRect()}) {
    EXPECT_LE(std::abs(int64_t{r.x}), 100'000'000);
    EXPECT_LE(std::abs(int64_t{r.width}), 100'000'000);
  }
  EXPECT_GE(list->thumb_height_, 0);
  EXPECT_LE(list->scroll_y_, list->scroll_max_);
}

TEST_F(WidgetSafetyTest, ThrowingConversionsReachOnlyTheScript) {
  auto label = Widget<UILabel>("var t = new UI._Label; t.text = 'kept'; t");
  ASSERT_TRUE(label);
  const char* values[] = {"Symbol('s')", "Object.create(null)",
                          "({toString() { throw new Error('no') }})",
                          "({valueOf() { throw 1 }, toString() { throw 2 }})"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(Run(std::string("var caught = false; try { t.text = ") + value +
                  " } catch (e) { caught = true } caught + ',' + t.text"),
              "true,kept");
    EXPECT_EQ(Run(std::string("try { t.width = ") + value + " } catch (e) {} t.width"), "100");
  }
}

}  // namespace
