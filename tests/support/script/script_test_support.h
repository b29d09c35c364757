#pragma once
// Shared pieces of the script tests: an environment with helpers to run script text in it, to
// wait for a script condition that timers make true, and to read this process's log file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "client/script/script_api.h"
#include "client/script/script_environment.h"
#include "common/logger.h"
#include "tests/support/logs.h"
#include "tests/support/wait_until.h"

namespace script_test {

// The shared wait, under this namespace too.
using ::WaitUntil;

// The shared reading of this process's log, under this namespace too.
using ::LogText;

// Waits until the log holds the text (logged by another thread).
inline bool LogGets(const std::string& text) {
  return WaitUntil([&] { return LogText().find(text) != std::string::npos; });
}

class ScriptTest : public ::testing::Test {
 public:
  ScriptEnvironment& env() { return *env_; }
  // The fixture a native function placed by SetNative was called for.
  template <class Fixture>
  static Fixture* FixtureOf(const v8::FunctionCallbackInfo<v8::Value>& args) {
    return static_cast<Fixture*>(args.Data().As<v8::External>()->Value());
  }

 protected:
  void SetUp() override {
    LogText();  // places the log before anything is logged
    Logger::Info("test " + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    env_ = std::make_unique<ScriptEnvironment>();
  }
  void TearDown() override { env_.reset(); }

  // The script's result as text, or "Error: " and the error.
  std::string Run(const std::string& source) { return RunIn(*env_, source); }

  static std::string RunIn(ScriptEnvironment& env, const std::string& source) {
    std::string out = "(no result)";
    env.Execute(source, "test.js", [&](v8::Local<v8::Value> value, const std::string& error) {
      if (!error.empty()) {
        out = "Error: " + error;
        return;
      }
      if (!ScriptEnvironment::ValueToText(env.isolate()->GetCurrentContext(), value, &out)) {
        out = "Unconvertible: " + out;
      }
    });
    return out;
  }

  // Waits until the script expression yields "true".
  bool WaitForScript(const std::string& condition) {
    return WaitUntil([&] { return Run(condition) == "true"; });
  }

  void InContext(const std::function<void()>& f) {
    env_->RunInContext([&](v8::Local<v8::Context>) { f(); });
  }

  // Places a native function at a global name, with the fixture as its data.
  void SetNative(const char* name, v8::FunctionCallback callback) {
    InContext([&] {
      ScriptApi::SetFunction(*env_, name, callback, v8::External::New(env_->isolate(), this));
    });
  }

  std::unique_ptr<ScriptEnvironment> env_;
};

}  // namespace script_test
