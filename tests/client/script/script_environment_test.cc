// What every card's environment offers before any card code runs: Script.print and
// Script.info, the timers and their thread, the libraries (CoffeeScript hidden from the
// scripts, Sugar on the prototypes), the entries for files, JSON and compiled CoffeeScript,
// and the report of exceptions that no script catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "tests/support/script/script_test_support.h"
#include "tests/support/count_occurrences.h"

namespace {

using script_test::LogGets;
using script_test::ScriptTest;
using script_test::WaitUntil;

class ScriptEnvironmentTest : public ScriptTest {};

TEST_F(ScriptEnvironmentTest, PrintWritesTheFirstValueAndALineFeed) {
  testing::internal::CaptureStdout();
  Run("Script.print('h\\u00e9llo'); Script.print(); Script.print(1, 2); Script.print({a: 1});"
      "Script.print([1, [2, 3]])");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "h\xC3\xA9llo\nundefined\n1\n[object Object]\n1,2,3\n");
  // A value without a string form throws to the script and prints nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Run("var r = []; for (const v of [Symbol('s'), Object.create(null),"
                "  {toString() { throw new Error('inner') }}]) {"
                "  try { Script.print(v); r.push('printed') } catch (e) { r.push(e.name) } }"
                "r.join()"),
            "TypeError,TypeError,Error");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A printed line is escaped as a log line is (control bytes and backslashes), cut at its bound,
// and the lines of an instance are bounded by rate: a burst, then one in the count line.
TEST_F(ScriptEnvironmentTest, PrintIsEscapedCutAndBoundedByRate) {
  testing::internal::CaptureStdout();
  Run("Script.print('red \\x1b[31m bell \\x07 back \\\\ \\u00e9')");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "red \\x1B[31m bell \\x07 back \\\\ \xC3\xA9\n");
  testing::internal::CaptureStdout();
  Run("Script.print('y'.repeat(1000000))");
  const std::string cut = testing::internal::GetCapturedStdout();
  EXPECT_LE(cut.size(), ScriptEnvironment::kMaxPrintLineBytes + 32);
  EXPECT_NE(cut.find("(1000000 bytes)\n"), std::string::npos) << cut.substr(0, 80);
  // A fresh instance: the burst, and then at most the rate of one more second or so.
  ScriptEnvironment other("Card printer");
  testing::internal::CaptureStdout();
  RunIn(other, "for (var i = 0; i < 100000; ++i) Script.print('line ' + i)");
  const std::string lines = testing::internal::GetCapturedStdout();
  const size_t count = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
  EXPECT_GE(count, static_cast<size_t>(ScriptEnvironment::kPrintLineBurst));
  EXPECT_LT(count, static_cast<size_t>(ScriptEnvironment::kPrintLineBurst) + 10 * static_cast<size_t>(ScriptEnvironment::kPrintLinesPerSecond));
  EXPECT_NE(lines.find("line 0\n"), std::string::npos);
  EXPECT_EQ(lines.find("line 99999\n"), std::string::npos);
}

TEST_F(ScriptEnvironmentTest, InfoNamesTheRealEngineAndTheLibraries) {
  const std::string info = env_->GetInfoText();
  EXPECT_EQ(info, "V8 Javascript Engine " + std::string(v8::V8::GetVersion()) +
                      "\nCoffeeScript 2.7.0\nSugar Library v1.2.5");
  EXPECT_EQ(Run("Script.info()"), info);
  EXPECT_EQ(ScriptEnvironment::EngineVersion(), v8::V8::GetVersion());
}

TEST_F(ScriptEnvironmentTest, CodeFromStringsIsRefused) {
  EXPECT_EQ(Run("try { eval('1 + 1') } catch (e) { e.name }"), "EvalError");
  EXPECT_EQ(Run("try { new Function('return 1')() } catch (e) { e.name }"), "EvalError");
  EXPECT_EQ(Run("try { Script.setTimeout('x = 1', 0) } catch (e) { e.name }"), "undefined");
}

TEST_F(ScriptEnvironmentTest, ScriptMembersWorkDetachedAndCanBeReplaced) {
  EXPECT_EQ(Run("var set = Script.setTimeout, clear = Script.clearInterval;"
                "var id = set(function () {}, 1e9); clear(id); typeof id"),
            "number");
  EXPECT_EQ(env_->TimerCount(), 0u);
  EXPECT_EQ(Run("delete Script.print; typeof Script.print"), "undefined");
}

TEST_F(ScriptEnvironmentTest, TimersFireByIdAndDelayWithTheirArguments) {
  // Each callback notes how long after the start it ran. A pass calls every due timer in id
  // order, so on a starved machine the order of timers due together is the ids'; what holds
  // always is that none fires before its delay.
  EXPECT_EQ(Run("var log = [], start = Date.now();"
                "function note(name) { log.push({name: name, at: Date.now() - start}) }"
                "var ids = [Script.setTimeout(function (a, b) { note('t0:' + a + b +"
                "  (this === globalThis)) }, 10, 'x', 'y'),"
                "  Script.setInterval(function () { note('i1'); if (log.filter(e => e.name == 'i1')"
                "    .length == 3) Script.clearInterval(ids[1]) }, 50),"
                "  Script.setTimeout(function () { note('t2') }, 'soon'),"
                "  Script.setTimeout(function () { note('late') }, 1000)];"
                "function count(name) { return log.filter(e => e.name == name).length }"
                "ids.join()"),
            "0,1,2,3");
  ASSERT_TRUE(WaitForScript("count('late') == 1 && count('i1') == 3"));
  EXPECT_TRUE(WaitUntil([&] { return env_->TimerCount() == 0; }));
  // Each timeout fired once, the interval three times; the argument that is not a number
  // became no delay at all.
  EXPECT_EQ(Run("[count('t0:xytrue'), count('i1'), count('t2'), count('late'), log.length].join()"),
            "1,3,1,1,6");
  // Date.now() counts whole milliseconds, so a delay may show one millisecond short.
  EXPECT_EQ(Run("log.filter(e => e.name == 't0:xytrue')[0].at >= 9"), "true");
  EXPECT_EQ(Run("log.filter(e => e.name == 'late')[0].at >= 999"), "true");
  // An interval's next call is due its delay after the previous one.
  EXPECT_EQ(Run("var i = log.filter(e => e.name == 'i1');"
                "[i[0].at >= 49, i[1].at - i[0].at >= 49, i[2].at - i[1].at >= 49].join()"),
            "true,true,true");
}

TEST_F(ScriptEnvironmentTest, TimerArgumentsThatScheduleNothing) {
  EXPECT_EQ(Run("[Script.setTimeout(function () {}), Script.setTimeout('f', 5),"
                "Script.setInterval(), Script.clearTimeout(), Script.clearTimeout(999)]"
                ".map(String).join()"),
            "undefined,undefined,undefined,undefined,undefined");
  EXPECT_EQ(env_->TimerCount(), 0u);
  // A delay whose conversion throws schedules nothing and the error reaches the script.
  EXPECT_EQ(Run("try { Script.setTimeout(function () {}, {valueOf() { throw new Error('d') }}) }"
                "catch (e) { e.message }"),
            "d");
  EXPECT_EQ(env_->TimerCount(), 0u);
}

TEST_F(ScriptEnvironmentTest, CallbacksThatScheduleAndClearTimers) {
  Run("var calls = [];"
      // The first clears the second, which is due in the same pass: only the first runs.
      "var second; Script.setTimeout(function () { calls.push('first'); "
      "  Script.clearTimeout(second);"
      // A timer made in a callback, even with no delay, fires in a later pass.
      "  Script.setTimeout(function () { calls.push('again') }, 0);"
      "  Script.setInterval(function () { calls.push('zero interval') }, 0); }, 0);"
      "second = Script.setTimeout(function () { calls.push('second') }, 0);");
  ASSERT_TRUE(WaitForScript("calls.length >= 3"));
  EXPECT_TRUE(WaitUntil([&] { return env_->TimerCount() == 0; }));
  EXPECT_EQ(Run("calls.join()"), "first,again,zero interval");
}

void StopFromInside(const v8::FunctionCallbackInfo<v8::Value>& args) {
  ScriptTest::FixtureOf<ScriptTest>(args)->env().StopTimers();
}

TEST_F(ScriptEnvironmentTest, StopTimersEndsTheTimersAndTheRestOfThePass) {
  SetNative("stopTimers", StopFromInside);
  // Two timers due in the same pass; the first stops the timers: the second never runs.
  Run("var ran = []; Script.setTimeout(function () { ran.push(1); stopTimers() }, 0);"
      "Script.setTimeout(function () { ran.push(2) }, 0);");
  ASSERT_TRUE(WaitForScript("ran.length > 0"));
  Run("Script.setInterval(function () { ran.push(3) }, 1)");
  env_->StopTimers();
  env_->StopTimers();  // a second call does nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Run("ran.join()"), "1");
}

// Calls of the native `block` that began and that returned; read without the engine lock, so
// that the test sees a callback still inside `block` while it holds the lock.
std::atomic<int> block_started{0};
std::atomic<int> block_finished{0};

TEST_F(ScriptEnvironmentTest, StopTimersFromOutsideWaitsForTheRunningCallback) {
  block_started = 0;
  block_finished = 0;
  SetNative("block", [](const v8::FunctionCallbackInfo<v8::Value>&) {
    ++block_started;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ++block_finished;
  });
  // An interval that stays scheduled (its delay is above 0) and spends most of its time inside
  // its callback.
  Run("Script.setInterval(function () { block() }, 1)");
  ASSERT_TRUE(WaitUntil([] { return block_started >= 2 && block_started > block_finished; }));
  env_->StopTimers();
  // The callback that was running had returned when StopTimers did.
  const int started = block_started;
  EXPECT_EQ(block_finished.load(), started);
  // And no call begins afterwards, though the interval is still scheduled.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(block_started.load(), started);
  EXPECT_EQ(env_->TimerCount(), 1u);
}

TEST_F(ScriptEnvironmentTest, UncaughtExceptionsOfCallsReachTheLog) {
  Run("Script.setTimeout(function () { throw new Error('timer boom 7') }, 0);"
      "Script.setTimeout(function () { globalThis.after = 1 }, 0)");
  EXPECT_TRUE(LogGets("timer boom 7"));
  // The exception ended only its own call.
  EXPECT_TRUE(WaitForScript("globalThis.after === 1"));
  // Uncaught in a time-limited call: logged through the engine's message report.
  env_->RunWithTimeLimit([&](v8::Local<v8::Context> context) {
    v8::Local<v8::Value> f;
    env_->Execute("(function () { null.x })", "thrower.js",
                  [&](v8::Local<v8::Value> value, const std::string&) { f = value; });
    ASSERT_TRUE(f->IsFunction());
    EXPECT_TRUE(f.As<v8::Function>()->Call(context, context->Global(), 0, nullptr).IsEmpty());
  });
  EXPECT_TRUE(LogGets("Cannot read properties of null"));
  EXPECT_TRUE(LogGets("thrower.js:1"));
  EXPECT_EQ(Run("'usable'"), "usable");
}

// A timer that throws at every tick: every call still runs, while its error lines take the
// environment's bound (a burst, then one a second), and the count of the rest comes when the
// environment goes.
TEST_F(ScriptEnvironmentTest, ATimerThatThrowsWithoutEndCostsTheLogAFewLinesASecond) {
  const size_t before = LogText().size();
  const auto start = std::chrono::steady_clock::now();
  Run("globalThis.ticks = 0;"
      "Script.setInterval(function () { ++globalThis.ticks; throw new Error('tick error') }, 1)");
  ASSERT_TRUE(WaitForScript("globalThis.ticks >= 500")) << Run("globalThis.ticks");
  env_->StopTimers();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string grown = LogText().substr(before);
  const size_t lines = CountOccurrences(grown, "tick error");
  EXPECT_GE(lines, static_cast<size_t>(ScriptEnvironment::kErrorLineBurst));
  EXPECT_LE(static_cast<double>(lines),
            ScriptEnvironment::kErrorLineBurst + seconds * ScriptEnvironment::kErrorLinesPerSecond + 1)
      << "in " << seconds << " s";
  env_.reset();
  EXPECT_NE(LogText().find(" error lines of A script environment were not logged: they came faster than 1 a second\n",
                           before),
            std::string::npos)
      << LogText().substr(before, 4096);
}

TEST_F(ScriptEnvironmentTest, ValuesWhoseTextThrowsAreReportedNotRead) {
  struct Case {
    const char* source;
    bool converts;
    const char* text;
  } cases[] = {
      {"42", true, "42"},
      {"'x'", true, "x"},
      {"undefined", true, "undefined"},
      {"Symbol('s')", false, "TypeError: Cannot convert a Symbol value to a string"},
      {"Object.create(null)", false, "TypeError: Cannot convert object to primitive value"},
      {"({toString() { throw new RangeError('mine') }})", false, "RangeError: mine"},
      {"({toString() { throw Symbol('t') }})", false, "(unprintable error)"},
      {"({toString() { throw Object.create(null) }})", false, "(unprintable error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    env_->Execute(std::string("(") + c.source + ")", "value.js",
                  [&](v8::Local<v8::Value> value, const std::string& error) {
                    ASSERT_EQ(error, "");
                    std::string text;
                    EXPECT_EQ(ScriptEnvironment::ValueToText(
                                  env_->isolate()->GetCurrentContext(), value, &text),
                              c.converts);
                    EXPECT_EQ(text, c.text);
                  });
  }
  // Thrown values without a string form give a fixed error text.
  EXPECT_EQ(Run("throw Symbol('e')"), "Error: (unprintable error)");
  EXPECT_EQ(Run("throw Object.create(null)"), "Error: (unprintable error)");
}

TEST_F(ScriptEnvironmentTest, ExecuteAndLoadFileReportErrors) {
  EXPECT_EQ(Run("1 +"), "Error: SyntaxError: Unexpected end of input");
  EXPECT_EQ(Run("throw new Error('thrown')"), "Error: Error: thrown");
  EXPECT_EQ(Run("6 * 7"), "42");
  std::string error;
  env_->LoadFile("no-such-library.js", [&](v8::Local<v8::Value> value, const std::string& e) {
    EXPECT_TRUE(value->IsUndefined());
    error = e;
  });
  EXPECT_EQ(error, "Error: resources/js/no-such-library.js No such file.");
  env_->LoadFile("no-such-library.js", nullptr);  // silent
}

TEST_F(ScriptEnvironmentTest, ParseJSONHandsOverTheValue) {
  std::string seen;
  env_->ParseJSON("{\"a\": [1, 2], \"b\": \"x\"}", [&](v8::Local<v8::Value> value, auto&) {
    ASSERT_TRUE(value->IsObject());
    seen = RunIn(*env_, "1") + ",object";
  });
  EXPECT_EQ(seen, "1,object");
  bool called = false;
  env_->ParseJSON("{not json", [&](v8::Local<v8::Value> value, const std::string& error) {
    called = true;
    EXPECT_TRUE(value->IsUndefined());
    EXPECT_EQ(error, "");
  });
  EXPECT_TRUE(called);
  EXPECT_EQ(Run("'usable'"), "usable");
}

TEST_F(ScriptEnvironmentTest, CoffeeScriptCompilesArrowsAndClasses) {
  const std::string compiled = env_->CompileCoffeeScript(
      "square = (x) => x * x\n"
      "class Box\n"
      "  constructor: (@value) ->\n"
      "  twice: -> @value * 2\n"
      "class Big extends Box\n"
      "  twice: -> super.twice() + 1\n"
      "[square(3), new Big(5).twice(), (new Box 2).twice()].join()\n");
  EXPECT_NE(compiled.find("=>"), std::string::npos) << compiled;
  EXPECT_NE(compiled.find("class Box"), std::string::npos) << compiled;
  EXPECT_EQ(compiled.find("(function() {"), std::string::npos) << "compiled bare:\n" << compiled;
  EXPECT_EQ(Run(compiled), "9,11,4");
  // What the compiler refuses comes back unchanged.
  EXPECT_EQ(env_->CompileCoffeeScript("x = (", "a.coffee"), "x = (");
}

TEST_F(ScriptEnvironmentTest, TheLibrariesLeaveOnlyTheirOwnTraces) {
  // The compiler and its helper functions are out of the scripts' sight.
  EXPECT_EQ(Run("typeof CoffeeScript"), "undefined");
  EXPECT_EQ(Run("['_get', '_inherits', '_createClass', '_classCallCheck', '_typeof',"
                "'_arrayLikeToArray'].filter(n => n in globalThis).join()"),
            "");
  EXPECT_EQ(Run("Object.getOwnPropertyNames(globalThis).filter(n => n[0] == '_').join()"), "");
  // Sugar extends the built-in prototypes.
  EXPECT_EQ(Run("[[1, 2, 3].sum(), 'hello world'.capitalize(), [3, 1, 2].max()].join()"),
            "6,Hello world,3");
}

TEST_F(ScriptEnvironmentTest, ReleaseHooksRunUnderTheLockBeforeTheInstanceGoes) {
  v8::Global<v8::Object> kept;
  bool released = false;
  Run("var kept = {}");
  InContext([&] {
    auto context = env_->isolate()->GetCurrentContext();
    auto value = context->Global()
                     ->Get(context, v8::String::NewFromUtf8Literal(env_->isolate(), "kept"))
                     .ToLocalChecked();
    kept.Reset(env_->isolate(), value.As<v8::Object>());
  });
  v8::Isolate* isolate = env_->isolate();
  env_->AddReleaseHook([&] {
    released = v8::Locker::IsLocked(isolate);
    kept.Reset();
  });
  const int removed = env_->AddReleaseHook([&] { ADD_FAILURE() << "removed hook ran"; });
  env_->RemoveReleaseHook(removed);
  env_.reset();
  EXPECT_TRUE(released);
  EXPECT_TRUE(kept.IsEmpty());
}

}  // namespace
