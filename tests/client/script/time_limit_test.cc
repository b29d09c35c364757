// The time limit of script calls: an endless script is stopped wherever it runs (a direct call,
// a timer, a label's onclick on the environment's own thread, a card's main.js on a loader thread), the
// stop reaches only the call that overran, and the environment goes on as before. Each case
// waits out the real limit of 5 seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "client/script/script_watchdog.h"
#include "client/script/ui_classes.h"
#include "client/ui/ui_label.h"
#include "client/ui/widget_binding.h"
#include "tests/support/script/script_test_support.h"
#include "tests/support/ui/ui_test_support.h"

namespace {

using script_test::ScriptTest;
using script_test::WaitUntil;

// How often the text occurs in this process's log.
size_t Occurrences(const std::string& text) {
  const std::string log = script_test::LogText();
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++count;
  return count;
}

class TimeLimitTest : public ScriptTest {
 protected:
  // Runs the source under the time limit; gives the error text (empty on success).
  std::string RunLimited(const std::string& source, bool* completed = nullptr) {
    std::string error = "(not run)";
    const bool in_time = env_->RunWithTimeLimit([&](v8::Local<v8::Context>) {
      env_->Execute(source, "limited.js",
                    [&](v8::Local<v8::Value>, const std::string& e) { error = e; });
    });
    if (completed) *completed = in_time;
    return error;
  }
};

TEST_F(TimeLimitTest, AnEndlessCallIsStoppedAndTheNextRunsNormally) {
  bool completed = true;
  EXPECT_EQ(RunLimited("globalThis.before = 1; for (;;) {}", &completed),
            ScriptEnvironment::kLimitExceededText);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(script_test::LogGets("A script ran longer than 5 seconds and was stopped"));
  // The termination ended with the call: the next calls run to their end.
  EXPECT_EQ(RunLimited("var n = 0; for (let i = 0; i < 1e6; ++i) n += i;", &completed), "");
  EXPECT_TRUE(completed);
  EXPECT_EQ(Run("[before, n].join()"), "1,499999500000");
  EXPECT_EQ(ScriptWatchdog::Instance().ArmedCount(), 0u);
}

TEST_F(TimeLimitTest, AnEndlessCallIsStoppedFiveSecondsAfterItGotTheLock) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  // How long another thread holds the engine lock when the call is made: the wait for the lock
  // does not count towards the limit.
  for (const milliseconds held : {milliseconds(0), milliseconds(2500)}) {
    SCOPED_TRACE("lock held for " + std::to_string(held.count()) + " ms");
    std::thread holder;
    Clock::time_point released;  // when the holder's call is about to give the lock back
    if (held.count() > 0) {
      std::promise<void> locked;
      holder = std::thread([&] {
        env_->RunInContext([&](v8::Local<v8::Context>) {
          locked.set_value();
          std::this_thread::sleep_for(held);
          released = Clock::now();
        });
      });
      locked.get_future().wait();
    }
    Clock::time_point entered;
    std::string error;
    auto call = std::async(std::launch::async, [&] {
      return env_->RunWithTimeLimit([&](v8::Local<v8::Context>) {
        entered = Clock::now();
        env_->Execute("for (;;) {}", "endless.js",
                      [&](v8::Local<v8::Value>, const std::string& e) { error = e; });
      });
    });
    // Generous for a loaded machine; a call that is never stopped is ended here by hand.
    const bool returned = call.wait_for(std::chrono::seconds(40)) == std::future_status::ready;
    const Clock::time_point done = Clock::now();
    if (!returned) {
      ADD_FAILURE() << "the endless call was not stopped within 40 s";
      env_->isolate()->TerminateExecution();
    }
    const bool in_time = call.get();
    if (holder.joinable()) holder.join();
    if (!returned) continue;
    EXPECT_FALSE(in_time);
    EXPECT_EQ(error, ScriptEnvironment::kLimitExceededText);
    if (held.count() > 0) EXPECT_GE(entered, released) << "the call did not wait for the lock";
    // The script ran for the whole limit from the moment its call held the lock: not stopped
    // early (at 1 s, or at 2.5 s counting the wait for the lock), and stopped soon after. The
    // lower bound leaves a loaded machine time between taking the lock and noting it.
    const auto ran = std::chrono::duration_cast<milliseconds>(done - entered);
    EXPECT_GE(ran.count(), 4000);
    EXPECT_LE(ran.count(), 15000);
  }
  EXPECT_EQ(Run("'usable'"), "usable");
}

TEST_F(TimeLimitTest, ATerminationThatComesLateIsCancelled) {
  // The call overruns without running JavaScript at its deadline: the request finds no script
  // to stop and would otherwise hit the next one. Both calls are made in one stay inside the
  // environment, as the frame calls handlers (the lock is held throughout).
  bool completed = true;
  std::string next;
  InContext([&] {
    completed = env_->RunWithTimeLimit([&](v8::Local<v8::Context>) {
      std::this_thread::sleep_for(ScriptEnvironment::kTimeLimit + std::chrono::milliseconds(400));
    });
    next = Run("'next call runs'");
  });
  EXPECT_FALSE(completed);
  EXPECT_EQ(next, "next call runs");
  bool in_time = false;
  EXPECT_EQ(RunLimited("var k = 0; while (k < 1000) ++k;", &in_time), "");
  EXPECT_TRUE(in_time);
}

TEST_F(TimeLimitTest, OnlyTheCallThatOverranIsStopped) {
  // A time-limited call made by a native function from inside an unlimited script: the stop
  // ends the inner call, and the outer script goes on.
  SetNative("runEndless", [](const v8::FunctionCallbackInfo<v8::Value>& args) {
    ScriptEnvironment& env = ScriptTest::FixtureOf<ScriptTest>(args)->env();
    const bool in_time = env.RunWithTimeLimit([&](v8::Local<v8::Context>) {
      env.Execute("for (;;) {}", "inner.js", nullptr);
    });
    args.GetReturnValue().Set(in_time);
  });
  EXPECT_EQ(Run("var stopped = runEndless(); 'outer goes on, in time: ' + stopped"),
            "outer goes on, in time: false");
}

TEST_F(TimeLimitTest, AnEndlessTimerIsStoppedAndTheOthersFire) {
  Run("var fired = [];"
      "Script.setTimeout(function () { fired.push('endless'); for (;;) {} }, 0);"
      "Script.setTimeout(function () { fired.push('next') }, 0);"
      "Script.setInterval(function () { fired.push('tick'); if (fired.length > 4)"
      "  Script.clearInterval(2) }, 1);");
  ASSERT_TRUE(WaitForScript("fired.length > 4"));
  EXPECT_EQ(Run("fired.slice(0, 2).join()"), "endless,next");
}

TEST_F(TimeLimitTest, AnEndlessOnclickRunsOnTheEnvironmentsThreadAndIsStoppedThere) {
  ui_classes::InstallUIClasses(*env_, this);
  std::shared_ptr<UIBase> label;
  env_->Execute(
      "var clicks = 0; var lab = new UI._Label; lab.width = 60; lab.text = 'press';"
      "lab.onclick = function () { ++clicks; for (;;) {} }; lab",
      "label.js", [&](v8::Local<v8::Value> value, const std::string&) {
        label = widget_binding::GetWidget(env_->isolate(), value);
      });
  ASSERT_TRUE(label);
  const size_t stopped_before = Occurrences("A script ran longer than 5 seconds and was stopped");
  // As the frame does: inside the environment without a limit of its own. The press hands the
  // call over and returns while the call has not ended.
  InContext([&] {
    label->Update();
    InputState input = ui_test::Mouse(20, 20, 1);
    label->ProcessInput(input);
  });
  EXPECT_EQ(Occurrences("A script ran longer than 5 seconds and was stopped"), stopped_before)
      << "the press waited for its call";
  // The call runs on the environment's thread and is stopped there by the time limit.
  ASSERT_TRUE(WaitUntil([&] { return env_->events().Idle(); }, std::chrono::seconds(30)));
  EXPECT_EQ(Occurrences("A script ran longer than 5 seconds and was stopped"), stopped_before + 1);
  EXPECT_EQ(Run("clicks"), "1");
  Run("lab.onclick = function () { clicks += 10 }");
  InContext([&] {
    InputState input = ui_test::Mouse(20, 20, 1);
    label->ProcessInput(input);
  });
  ASSERT_TRUE(WaitUntil([&] { return Run("clicks") == "11"; }));
}

TEST_F(TimeLimitTest, AnEndlessMainScriptOnALoaderThreadIsStopped) {
  // A card made and run on another thread, as the loading screen does; then closed.
  std::string error;
  bool completed = true;
  std::unique_ptr<ScriptEnvironment> card;
  std::thread loader([&] {
    card = std::make_unique<ScriptEnvironment>();
    completed = card->RunWithTimeLimit([&](v8::Local<v8::Context>) {
      card->Execute("Script.setInterval(function () {}, 1); while (true) {}", "cards/x/main.js",
                    [&](v8::Local<v8::Value>, const std::string& e) { error = e; });
    });
  });
  loader.join();
  EXPECT_FALSE(completed);
  EXPECT_EQ(error, ScriptEnvironment::kLimitExceededText);
  // The main thread uses it next, then closes it.
  EXPECT_EQ(RunIn(*card, "'loaded'"), "loaded");
  card.reset();
}

}  // namespace
