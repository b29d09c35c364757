/*
 * Tests ConfigManager::Load, which reads settings from a JSON file and keeps the default for any
 * value that is missing, of the wrong type or out of range, while the file's other keys are still
 * read. A file that does not parse, nests too deeply or is too long leaves every setting at its
 * default and logs an error to stdout. A later load also resets whatever the new file does not
 * set. Each fixture test writes its text to config.json in its own temporary folder.
 */
#include "client/settings/config_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json_reader.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/deep_json.h"
#include "tests/support/flat_json.h"

namespace {

class ConfigManagerTest : public ::testing::Test {
 protected:
  // Loads into a new manager, so anything the text does not set stays at its default.
  ConfigManager LoadText(const std::string& text) {
    WriteFile(path(), text);
    ConfigManager config;
    ConfigManager::Load(path(), config);
    return config;
  }
  std::string path() const { return (folder_.path() / "config.json").string(); }

  TempDir folder_;
};

// The defaults a new ConfigManager is expected to hold.
void ExpectDefaults(const ConfigManager& config) {
  EXPECT_FALSE(config.fullscreen());
  EXPECT_EQ(config.screen_width(), 800);
  EXPECT_EQ(config.screen_height(), 600);
  EXPECT_FALSE(config.antialias());
  EXPECT_EQ(config.port(), 39390);
  EXPECT_EQ(config.udp_port(), 39391);
  EXPECT_EQ(config.max_local_storage_size(), 512000);
  EXPECT_FLOAT_EQ(config.edge_size(), 1.0f);
}

TEST_F(ConfigManagerTest, FilesWithoutUsableSettingsGiveTheDefaults) {
  // Empty, cut-off, non-JSON, non-object and unrelated texts; a missing file, checked below,
  // behaves the same.
  for (const char* text : {"{}", "", "{\"port\": 1", "not json", "[1, 2]", "39390", "{\"other\": 5}"}) {
    SCOPED_TRACE(text);
    ExpectDefaults(LoadText(text));
  }
  ConfigManager missing;
  ConfigManager::Load((folder_.path() / "absent.json").string(), missing);
  ExpectDefaults(missing);
}

TEST_F(ConfigManagerTest, ReadsNumbersBooleansAndStringsThatConvert) {
  // Strings that convert, such as "720" and "1", are accepted, and an unknown key holding nested
  // values is ignored.
  const ConfigManager config = LoadText(R"({
    "fullscreen": true, "screen_width": 1280, "screen_height": "720", "antialias": "1",
    "port": "8080", "udp_port": 65535, "max_local_storage_size": 0, "edge_size": 0.5,
    "unknown": {"nested": [1, 2]}
  })");
  EXPECT_TRUE(config.fullscreen());
  EXPECT_EQ(config.screen_width(), 1280);
  EXPECT_EQ(config.screen_height(), 720);
  EXPECT_TRUE(config.antialias());
  EXPECT_EQ(config.port(), 8080);
  EXPECT_EQ(config.udp_port(), 65535);
  // Zero is accepted as a storage size, unlike a zero port or width.
  EXPECT_EQ(config.max_local_storage_size(), 0);
  EXPECT_FLOAT_EQ(config.edge_size(), 0.5f);
}

// Each value is written in place of the key's JSON value; every one of them keeps the default,
// and the other keys of the same file are still read.
struct BadValue {
  const char* key;
  const char* json;
};

TEST_F(ConfigManagerTest, UnusableValuesKeepTheirDefault) {
  // A port is taken only as plain decimal from 1 to 65535, as a number or a string; signs, hex,
  // spaces, fractions, exponents, booleans, null and containers are refused. Booleans refuse
  // "yes", 2 and "TRUE", and edge_size refuses nan, inf, negatives, overflow and hex floats.
  const BadValue cases[] = {
      {"port", "-1"},         {"port", "\"-1\""},    {"port", "70000"},        {"port", "65536"},
      {"port", "\"abc\""},    {"port", "true"},      {"port", "1.5"},          {"port", "\"\""},
      {"port", "\" 80\""},    {"port", "\"0x50\""},  {"port", "null"},         {"port", "[1]"},
      {"port", "{}"},         {"port", "0"},         {"port", "\"+80\""},      {"port", "1e3"},
      {"udp_port", "-1"},     {"udp_port", "99999"}, {"screen_width", "-5"},   {"screen_width", "0"},
      {"screen_width", "4294967296"},                {"screen_height", "\"600px\""},
      {"max_local_storage_size", "-1"},              {"max_local_storage_size", "2147483648"},
      {"fullscreen", "\"yes\""},                     {"fullscreen", "2"},      {"antialias", "\"TRUE\""},
      {"edge_size", "\"nan\""},                      {"edge_size", "\"inf\""}, {"edge_size", "-1"},
      {"edge_size", "\"abc\""},                      {"edge_size", "1e400"},   {"edge_size", "\"0x1p3\""},
  };
  for (const BadValue& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.json);
    // A good value of another key beside the bad one.
    const char* other = std::string(c.key) == "antialias" ? "fullscreen" : "antialias";
    const ConfigManager config =
        LoadText(std::string("{\"") + c.key + "\": " + c.json + ", \"" + other + "\": true}");
    const ConfigManager defaults;
    EXPECT_EQ(config.port(), defaults.port());
    EXPECT_EQ(config.udp_port(), defaults.udp_port());
    EXPECT_EQ(config.screen_width(), defaults.screen_width());
    EXPECT_EQ(config.screen_height(), defaults.screen_height());
    EXPECT_EQ(config.max_local_storage_size(), defaults.max_local_storage_size());
    EXPECT_FLOAT_EQ(config.edge_size(), defaults.edge_size());
    // The other key was set true, while the bad key keeps its default of false.
    if (std::string(other) == "antialias") {
      EXPECT_FALSE(config.fullscreen());
      EXPECT_TRUE(config.antialias());
    } else {
      EXPECT_TRUE(config.fullscreen());
      EXPECT_FALSE(config.antialias());
    }
  }
}

TEST_F(ConfigManagerTest, NestingPastTheBoundKeepsEveryDefaultAndIsLogged) {
  // Within the bound (the top-level object is one level) the keys are read.
  const ConfigManager at_bound =
      LoadText("{\"port\": 1234, \"x\": " + deep_json::Arrays(kMaxJsonDepth - 1) + "}");
  // The top-level object plus kMaxJsonDepth - 1 nested arrays is exactly at the bound, so port is
  // read.
  EXPECT_EQ(at_bound.port(), 1234);

  // Past it nothing of the file counts, the keys before the deep part neither.
  for (size_t depth : {kMaxJsonDepth, size_t{300000}}) {
    // One level past the bound and a far deeper text are both refused whole, including the port
    // and fullscreen given before the deep part.
    SCOPED_TRACE(depth);
    // Load reports to stdout, which is captured so the message can be checked.
    testing::internal::CaptureStdout();
    const ConfigManager deep =
        LoadText("{\"port\": 1234, \"fullscreen\": true, \"x\": " + deep_json::Arrays(depth) + "}");
    const std::string log = testing::internal::GetCapturedStdout();
    ExpectDefaults(deep);
    EXPECT_NE(log.find("ERROR: " + path() + " is not valid JSON"), std::string::npos) << log;
    EXPECT_NE(log.find("nested deeper than 256 levels); every setting keeps its default"), std::string::npos)
        << log;
  }
}

TEST_F(ConfigManagerTest, AFilePastTheSizeBoundKeepsEveryDefaultAndIsLogged) {
  const std::string members = "\"port\": 1234, \"fullscreen\": true, ";
  // A flat text of exactly kMaxJsonBytes is still read.
  const ConfigManager at_bound = LoadText(flat_json::FlatArrayObject(kMaxJsonBytes, members));
  EXPECT_EQ(at_bound.port(), 1234);
  EXPECT_TRUE(at_bound.fullscreen());

  testing::internal::CaptureStdout();
  // One byte more refuses the whole file.
  const ConfigManager past = LoadText(flat_json::FlatArrayObject(kMaxJsonBytes + 1, members));
  const std::string log = testing::internal::GetCapturedStdout();
  ExpectDefaults(past);
  EXPECT_NE(log.find("ERROR: " + path() + " is refused: longer than the " + std::to_string(kMaxJsonBytes) +
                     " bytes that a JSON text may have; every setting keeps its default"),
            std::string::npos)
      << log;
}

TEST_F(ConfigManagerTest, ALoadAfterAGoodOneResetsWhatTheNewFileLacks) {
  ConfigManager config;
  WriteFile(path(), R"({"port": 1234, "fullscreen": true})");
  ConfigManager::Load(path(), config);
  ASSERT_EQ(config.port(), 1234);
  // A broken second file resets even the values set by the first load, so Load does not keep
  // earlier state.
  WriteFile(path(), "broken");
  ConfigManager::Load(path(), config);
  ExpectDefaults(config);
}

}  // namespace
