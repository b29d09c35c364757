// The prepared image of the libraries: an environment made from it has what one that loads the
// library files has (the compiler hidden and working, Script.info's text, Sugar, eval refused);
// an image that is missing, stale or damaged is never used: the libraries then load from their
// files, a missing library behaves as without the image, and the log says why once. Instances of
// the image and of the engine's own snapshot never live at once, whatever the files do while an
// instance lives. What the libraries work out from the machine is this run's.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/script/script_image.h"
#include "tests/support/script/script_test_support.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using script_test::LogGets;
using script_test::LogText;
using script_test::ScriptTest;

const std::string kInfoWithCompiler = "V8 Javascript Engine " + std::string(v8::V8::GetVersion()) +
                                      "\nCoffeeScript 2.7.0\nSugar Library v1.2.5";
const std::string kInfoWithoutCompiler =
    "V8 Javascript Engine " + std::string(v8::V8::GetVersion()) + "\nSugar Library v1.2.5";

// Each test works in a folder of its own with copies of the test tree's resources/js (the
// libraries and their image as the build made them). No environment is made before the test
// has set its files up.
class ScriptImageTest : public ScriptTest {
 public:
  using ScriptTest::RunIn;

 protected:
  void SetUp() override {
    LogText();
    Logger::Info("test " +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    const fs::path from = fs::current_path() / "resources" / "js";
    ASSERT_TRUE(fs::exists(from / ScriptImage::kFileName)) << "the build made no image in " << from;
    old_cwd_ = fs::current_path();
    fs::create_directories(dir_.path() / "resources");
    fs::copy(from, js(), fs::copy_options::recursive);
    fs::current_path(dir_.path());
  }
  void TearDown() override { fs::current_path(old_cwd_); }

  fs::path js() const { return dir_.path() / "resources" / "js"; }
  fs::path image() const { return js() / ScriptImage::kFileName; }

  TempDir dir_{"script_image"};
  fs::path old_cwd_;
};

// What every environment offers, with or without the compiler and Sugar.
void ExpectLibraries(ScriptEnvironment& env, bool compiler, bool sugar) {
  EXPECT_EQ(ScriptImageTest::RunIn(env, "typeof CoffeeScript"), "undefined");
  EXPECT_EQ(env.GetInfoText(), compiler ? kInfoWithCompiler : kInfoWithoutCompiler);
  EXPECT_EQ(ScriptImageTest::RunIn(env, "Script.info()"), env.GetInfoText());
  const std::string source = "double = (x) -> x * 2\ndouble 21\n";
  const std::string compiled = env.CompileCoffeeScript(source);
  if (compiler) {
    EXPECT_EQ(ScriptImageTest::RunIn(env, compiled), "42") << compiled;
  } else {
    EXPECT_EQ(compiled, source);
  }
  EXPECT_EQ(ScriptImageTest::RunIn(env, "typeof [].sum"), sugar ? "function" : "undefined");
  EXPECT_EQ(ScriptImageTest::RunIn(env, "try { eval('1') } catch (e) { e.name }"), "EvalError");
  EXPECT_EQ(ScriptImageTest::RunIn(env, "typeof Script.setTimeout"), "function");
}

// Replaces the first `from` in the file.
void Replace(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = ReadWholeFile(path);
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << path;
  text.replace(at, from.size(), to);
  WriteFile(path, text);
}

struct ImageCase {
  const char* name;
  std::function<void(const fs::path& js)> change;
  // The log line that says why the image is not used; empty when it is used.
  std::string log;
  bool compiler = true;
  bool sugar = true;
};

void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

std::string NotUsed(const std::string& reason) {
  return "The prepared script image resources/js/libraries.image is not used (" + reason +
         "): the script libraries are loaded from their files";
}

class ImageStateTest : public ScriptImageTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageStateTest, TheImageIsUsedOnlyWhenItMatches) {
  const ImageCase& c = GetParam();
  c.change(js());
  const std::string any_line = "prepared script image";
  const size_t before = CountOccurrences(LogText(), any_line);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "first environment" : "second environment");
    ScriptEnvironment env;
    EXPECT_EQ(env.FromImage(), c.log.empty());
    ExpectLibraries(env, c.compiler, c.sugar);
  }
  if (c.log.empty()) {
    EXPECT_EQ(CountOccurrences(LogText(), any_line), before);
  } else {
    ASSERT_TRUE(LogGets(c.log));
    // One line for the run, not one for each instance.
    EXPECT_EQ(CountOccurrences(LogText(), any_line), before + 1) << LogText();
  }
}

void Nothing(const fs::path&) {}

INSTANTIATE_TEST_SUITE_P(
    States, ImageStateTest,
    ::testing::Values(
        ImageCase{"as built", Nothing, ""},
        ImageCase{"missing",
                  [](const fs::path& js) { fs::remove(js / ScriptImage::kFileName); },
                  "No prepared script image at resources/js/libraries.image: the script libraries "
                  "are loaded from their files"},
        ImageCase{"a library changed",
                  [](const fs::path& js) {
                    WriteFile(js / "sugar-1.2.5.min.js",
                              ReadWholeFile(js / "sugar-1.2.5.min.js") + "\n// changed\n");
                  },
                  NotUsed("made from other library files")},
        ImageCase{"the compiler missing",
                  [](const fs::path& js) { fs::remove(js / "coffee-script.js"); },
                  NotUsed("made from other library files"), false, true},
        ImageCase{"Sugar missing",
                  [](const fs::path& js) { fs::remove(js / "sugar-1.2.5.min.js"); },
                  NotUsed("made from other library files"), true, false},
        ImageCase{"another engine",
                  [](const fs::path& js) {
                    Replace(js / ScriptImage::kFileName, v8::V8::GetVersion(), "9.9.9");
                  },
                  NotUsed("made for another engine")},
        ImageCase{"a snapshot byte changed",
                  [](const fs::path& js) {
                    std::string text = ReadWholeFile(js / ScriptImage::kFileName);
                    text[text.size() / 2] ^= 0x20;
                    WriteFile(js / ScriptImage::kFileName, text);
                  },
                  NotUsed("damaged: the snapshot does not match its hash")},
        ImageCase{"cut short",
                  [](const fs::path& js) {
                    std::string text = ReadWholeFile(js / ScriptImage::kFileName);
                    WriteFile(js / ScriptImage::kFileName, text.substr(0, text.size() - 1000));
                  },
                  NotUsed("damaged: the snapshot is not of its stated size")},
        ImageCase{"the header damaged",
                  [](const fs::path& js) { Replace(js / ScriptImage::kFileName, "snapshot ", "snapshat "); },
                  NotUsed("damaged header")},
        ImageCase{"not an image",
                  [](const fs::path& js) { WriteFile(js / ScriptImage::kFileName, "hello\n"); },
                  NotUsed("not an image of this client")}),
    [](const ::testing::TestParamInfo<ImageCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) name += std::isalnum(*c) ? *c : '_';
      return name;
    });

// The engine cannot have instances of the image and of its own snapshot at once: a new
// instance is made like the live ones, and the files count again once none lives.
TEST_F(ScriptImageTest, WhileAnInstanceLivesNewOnesAreMadeLikeIt) {
  const std::string kept = ReadWholeFile(image());
  {
    ScriptEnvironment from_image;
    ASSERT_TRUE(from_image.FromImage());
    fs::remove(image());
    ScriptEnvironment second;
    EXPECT_TRUE(second.FromImage());
    ExpectLibraries(second, true, true);
    ExpectLibraries(from_image, true, true);
  }
  {
    ScriptEnvironment from_files;
    ASSERT_FALSE(from_files.FromImage());
    WriteFile(image(), kept);
    ScriptEnvironment second;
    EXPECT_FALSE(second.FromImage());
    ExpectLibraries(second, true, true);
    ExpectLibraries(from_files, true, true);
  }
  ScriptEnvironment again;
  EXPECT_TRUE(again.FromImage());
  ExpectLibraries(again, true, true);
}

// An instance of the image loads the compiler when it is first asked for, into a context of its
// own: scripts that ran before and lie in wait for it (a global CoffeeScript that keeps what is
// set, a getter for the options the compile is given, a push that keeps what it gets) get nothing
// of it, and it still compiles.
TEST_F(ScriptImageTest, TheCompilerLoadsAtItsFirstUseOutOfTheScriptsReach) {
  ScriptEnvironment env;
  ASSERT_TRUE(env.FromImage());
  RunIn(env,
        "var caught = [];"
        "Object.defineProperty(this, 'CoffeeScript', {configurable: false,"
        "  get: function () { return undefined; },"
        "  set: function (v) { caught[caught.length] = 'global'; }});"
        "Object.defineProperty(Object.prototype, 'bare', {"
        "  get: function () { caught[caught.length] = 'options'; return false; }});"
        "var push = Array.prototype.push;"
        "Array.prototype.push = function () {"
        "  if (caught.length < 10) caught[caught.length] = 'push';"
        "  return push.apply(this, arguments); };");
  const std::string compiled = env.CompileCoffeeScript("double = (x) -> x * 2\ndouble 21\n");
  EXPECT_EQ(RunIn(env, compiled), "42") << compiled;
  EXPECT_EQ(env.GetInfoText(), kInfoWithCompiler);
  EXPECT_EQ(RunIn(env, "caught.join()"), "");
  EXPECT_EQ(RunIn(env, "Object.getOwnPropertyNames(this).filter(n => /coffee/i.test(n)).join()"),
            "CoffeeScript");
  EXPECT_EQ(RunIn(env, "typeof CoffeeScript"), "undefined");
}

// The image was made on the build machine, perhaps in another time zone: Sugar's summer time
// offset is this run's (New York: summer time one hour ahead of winter time), and every
// instance draws random numbers of its own.
// Sets the process's time zone for the engine, and puts the old one back at the end.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* old = getenv("TZ")) saved_ = old;
    Use(zone);
  }
  ~TimeZone() { Use(saved_ ? saved_->c_str() : nullptr); }

 private:
  static void Use(const char* zone) {
    if (zone) {
      setenv("TZ", zone, 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    // The engine's time zone is the process's: one instance tells it to look again.
    ScriptEnvironment env;
    env.RunInContext([&](v8::Local<v8::Context>) {
      env.isolate()->DateTimeConfigurationChangeNotification(
          v8::Isolate::TimeZoneDetection::kRedetect);
    });
  }
  std::optional<std::string> saved_;
};

TEST_F(ScriptImageTest, WhatTheLibrariesWorkOutIsThisRuns) {
  TimeZone zone("America/New_York");
  ScriptEnvironment one;
  ScriptEnvironment two;
  ASSERT_TRUE(one.FromImage());
  ASSERT_EQ(RunIn(one, "(new Date(2E3, 6, 1).getTimezoneOffset() -"
                       " new Date(2E3, 0, 1).getTimezoneOffset()) * 60 * 1E3"),
            "-3600000")
      << "the engine did not take the time zone";
  EXPECT_EQ(RunIn(one, "Date.DSTOffset"), "-3600000");
  EXPECT_EQ(RunIn(two, "Date.DSTOffset"), "-3600000");
  EXPECT_NE(RunIn(one, "Math.random()"), RunIn(two, "Math.random()"));
}

}  // namespace
