// Texts between the client and the engine (client/v8_text.h): UTF-8 in and out unchanged, names
// internalized, and values without a string form giving nothing instead of a text.
#include "client/v8_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "client/script/script_environment.h"

namespace {

class V8TextTest : public ::testing::Test {
 protected:
  // The value of the expression, handed to the check inside the environment.
  void WithValue(const std::string& expression,
                 const std::function<void(v8::Isolate*, v8::Local<v8::Value>)>& check) {
    bool called = false;
    env_.Execute(expression, "v8_text_test.js",
                 [&](v8::Local<v8::Value> value, const std::string& error) {
                   ASSERT_EQ(error, "") << expression;
                   called = true;
                   check(env_.isolate(), value);
                 });
    EXPECT_TRUE(called) << expression;
  }

  ScriptEnvironment env_{"The v8_text test"};
};

TEST_F(V8TextTest, TextsGoInAndComeOutUnchanged) {
  const std::string cases[] = {"", "plain", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                               std::string("before\0after", 12), std::string(100000, 'x')};
  env_.RunInContext([&](v8::Local<v8::Context>) {
    v8::Isolate* isolate = env_.isolate();
    for (const std::string& text : cases) {
      v8::Local<v8::String> string = v8_text::New(isolate, text);
      EXPECT_EQ(v8_text::Utf8(isolate, string), text);
      v8::Local<v8::String> tried;
      ASSERT_TRUE(v8_text::TryNew(isolate, text, &tried));
      EXPECT_TRUE(tried->StrictEquals(string));
      v8::Local<v8::String> name = v8_text::Name(isolate, text);
      EXPECT_TRUE(name->StrictEquals(string));
      EXPECT_EQ(v8_text::TryUtf8(isolate, name), std::optional<std::string>(text));
    }
  });
}

TEST_F(V8TextTest, ANameIsInternalized) {
  env_.RunInContext([&](v8::Local<v8::Context>) {
    v8::Isolate* isolate = env_.isolate();
    // Two internalized strings of one text are the same string.
    EXPECT_TRUE(v8_text::Name(isolate, "board").As<v8::Value>() ==
                v8_text::Name(isolate, "board").As<v8::Value>());
  });
}

// Values reach their string form the engine's way; those without one give nothing (and the
// empty text), and the conversion's exception goes no further.
TEST_F(V8TextTest, ValuesWithoutAStringFormGiveNothing) {
  struct Case {
    const char* expression;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"42", "42"},
      {"'a' + 'b'", "ab"},
      {"({ toString() { return 'made'; } })", "made"},
      {"null", "null"},
      {"Symbol('s')", std::nullopt},
      {"({ toString() { throw new Error('no'); } })", std::nullopt},
      {"Object.create(null)", std::nullopt},
  };
  for (const Case& c : cases) {
    WithValue(c.expression, [&](v8::Isolate* isolate, v8::Local<v8::Value> value) {
      v8::TryCatch try_catch(isolate);
      EXPECT_EQ(v8_text::TryUtf8(isolate, value), c.text) << c.expression;
      EXPECT_EQ(v8_text::Utf8(isolate, value), c.text.value_or("")) << c.expression;
      EXPECT_FALSE(try_catch.HasCaught()) << c.expression;
    });
  }
  env_.RunInContext([&](v8::Local<v8::Context>) {
    EXPECT_EQ(v8_text::TryUtf8(env_.isolate(), v8::Local<v8::Value>()), std::nullopt);
  });
}

}  // namespace
