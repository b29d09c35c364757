/*
 * Tests ReadServerConfig by writing each case's text to config.json in a fresh temporary directory
 * and comparing every field read back with the expected one. A failure of the whole file (invalid
 * JSON, a top-level array, nesting or size past the reader's bounds) keeps every default, even for
 * keys that were readable. A single bad value only resets its own key, while the other keys of the
 * same file are still taken. Numbers written as JSON strings are accepted like plain numbers.
 */
#include "server/server_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/json_reader.h"
#include "tests/support/deep_json.h"
#include "tests/support/flat_json.h"
#include "tests/support/temp_dir.h"

namespace {

// One config file and the four fields expected from it; `what` names the case in the failure
// trace.
struct ConfigCase {
  const char* what;
  std::optional<std::string> file;  // nothing: no config.json at all
  uint16_t port;
  std::string server_name;
  std::string stage;
  int32_t capacity;
};

// The expected default stage, compared as raw UTF-8 bytes.
const std::string kDefaultStage = "stage:\xE3\x83\x8A\xE3\x82\xAE\xE3\x82\xB5\xE7\x94\xBA";

using deep_json::Arrays;

// Example: "port above 65535" resets only the port to 39390 and keeps capacity 3. A negative
// capacity (-4) is kept while a negative port is not. 2147483648 is one past the largest int32_t,
// so capacity falls back to 20.
const ConfigCase kCases[] = {
    ConfigCase{"no file", std::nullopt, 39390, "QQO Server", kDefaultStage, 20},
    ConfigCase{"empty file", "", 39390, "QQO Server", kDefaultStage, 20},
    ConfigCase{"every key",
               R"({"port": 4000, "server_name": "Mine", "stage": "stage:X", "capacity": 3})", 4000,
               "Mine", "stage:X", 3},
    ConfigCase{"invalid JSON discards readable keys", R"({"port": 4000, "capacity": 3,})", 39390,
               "QQO Server", kDefaultStage, 20},
    ConfigCase{"port above 65535", R"({"port": 70000, "capacity": 3})", 39390, "QQO Server",
               kDefaultStage, 3},
    ConfigCase{"numbers written as strings", R"({"port": "4001", "capacity": "5"})", 4001,
               "QQO Server", kDefaultStage, 5},
    ConfigCase{"values that are not whole numbers", R"({"port": "abc", "capacity": 2.5})", 39390,
               "QQO Server", kDefaultStage, 20},
    ConfigCase{"negative port, negative capacity", R"({"port": -1, "capacity": -4})", 39390,
               "QQO Server", kDefaultStage, -4},
    ConfigCase{"capacity beyond 32 bits", R"({"capacity": 2147483648})", 39390, "QQO Server",
               kDefaultStage, 20},
    ConfigCase{"objects and arrays as values",
               R"({"server_name": {"a": 1}, "port": [1], "stage": "stage:Y"})", 39390, "QQO Server",
               "stage:Y", 20},
    ConfigCase{"unknown keys ignored, escapes decoded",
               R"({"other": true, "server_name": "Q\"\u30ca"})", 39390, "Q\"\xE3\x83\x8A",
               kDefaultStage, 20},
    ConfigCase{"top level is an array", R"([{"port": 4000}])", 39390, "QQO Server", kDefaultStage,
               20},
    // The top-level object is one level of the 256 that the reader takes.
    ConfigCase{"nesting at the bound",
               R"({"port": 4000, "x": )" + Arrays(kMaxJsonDepth - 1) + "}", 4000, "QQO Server",
               kDefaultStage, 20},
    ConfigCase{"nesting past the bound discards readable keys",
               R"({"port": 4000, "capacity": 3, "x": )" + Arrays(kMaxJsonDepth) + "}", 39390,
               "QQO Server", kDefaultStage, 20},
    ConfigCase{"300,000 nested arrays", R"({"port": 4000, "x": )" + Arrays(300000) + "}", 39390,
               "QQO Server", kDefaultStage, 20},
    ConfigCase{"a file at the size bound",
               flat_json::FlatArrayObject(kMaxJsonBytes, R"("port": 4000, "capacity": 3, )"), 4000,
               "QQO Server", kDefaultStage, 3},
    ConfigCase{"a file past the size bound discards readable keys",
               flat_json::FlatArrayObject(kMaxJsonBytes + 1, R"("port": 4000, "capacity": 3, )"),
               39390, "QQO Server", kDefaultStage, 20},
};

// Each case gets its own TempDir, so no file is left over from an earlier case; for "no file"
// nothing is written and the reader sees no config.json.
TEST(ServerConfigTest, ReadsKeysOrKeepsDefaults) {
  for (const ConfigCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const TempDir dir("config");
    const auto path = dir.path() / "config.json";
    // The temporary ofstream is flushed and closed at the end of this statement, before
    // ReadServerConfig opens the file; binary mode keeps the bytes exactly as given.
    if (c.file) std::ofstream(path, std::ios::binary) << *c.file;

    const ServerConfig config = ReadServerConfig(path);
    EXPECT_EQ(config.port, c.port);
    EXPECT_EQ(config.server_name, c.server_name);
    EXPECT_EQ(config.stage, c.stage);
    EXPECT_EQ(config.capacity, c.capacity);
    // No case sets login_timeout, so every case must keep its 30 s default.
    EXPECT_EQ(config.login_timeout, std::chrono::seconds(30));
  }
}

// The login deadline, in whole seconds from 1 to a day; anything else keeps the 30 s default.
TEST(ServerConfigTest, ReadsTheLoginTimeoutWithinItsRange) {
  // The bounds 1 and 86400 are both accepted; 0, 86401, a fraction and an array each fall back to
  // 30.
  const struct {
    const char* file;
    long long seconds;
  } cases[] = {
      {R"({"port": 4000})", 30},
      {R"({"login_timeout": 5})", 5},
      {R"({"login_timeout": "7"})", 7},
      {R"({"login_timeout": 1})", 1},
      {R"({"login_timeout": 86400})", 86400},
      {R"({"login_timeout": 0})", 30},
      {R"({"login_timeout": -3})", 30},
      {R"({"login_timeout": 86401})", 30},
      {R"({"login_timeout": 2.5})", 30},
      {R"({"login_timeout": [5]})", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TempDir dir("config");
    const auto path = dir.path() / "config.json";
    // The file is written fresh for each case, so a value never carries over to the next one.
    std::ofstream(path, std::ios::binary) << c.file;
    EXPECT_EQ(ReadServerConfig(path).login_timeout, std::chrono::seconds(c.seconds));
  }
}

}  // namespace

namespace {

// The places of one address: whole numbers from 1 up; anything else keeps the default.
TEST(ServerConfigTest, ReadsThePlacesOfAnAddress) {
  // Each key falls back on its own: a bad waiting_per_address does not reset sessions_per_address,
  // as the last case shows with sessions left at 8.
  const struct {
    const char* file;
    int32_t waiting, sessions;
  } cases[] = {
      {R"({"port": 4000})", 4, 8},
      {R"({"waiting_per_address": 2, "sessions_per_address": 30})", 2, 30},
      {R"({"waiting_per_address": "3", "sessions_per_address": "1"})", 3, 1},
      {R"({"waiting_per_address": 0, "sessions_per_address": -1})", 4, 8},
      {R"({"waiting_per_address": 1.5, "sessions_per_address": [2]})", 4, 8},
      {R"({"waiting_per_address": 2147483648})", 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const TempDir dir("config");
    const auto path = dir.path() / "config.json";
    std::ofstream(path, std::ios::binary) << c.file;
    const ServerConfig config = ReadServerConfig(path);
    EXPECT_EQ(config.waiting_per_address, c.waiting);
    EXPECT_EQ(config.sessions_per_address, c.sessions);
  }
}

}  // namespace
