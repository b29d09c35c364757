#include "common/logger.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/tied_child.h"

namespace {

std::string TimeTextIn(int seconds_ahead) {
  using namespace boost::posix_time;
  const ptime now = second_clock::local_time() + seconds(seconds_ahead);
  return to_iso_extended_string(now);
}

// The logger opens ./log on first use, so every test here runs in a scratch working directory
// that the first test sets up.
class LoggerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("logger_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  // The folder goes with the suite; the logger's file stays open on it until the process ends,
  // which on this system keeps nothing on disk.
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::current_path(start_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  static std::string FileText() {
    std::ifstream in(std::filesystem::path("log") / Logger::GetLogFileName(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::filesystem::path start_;
  static std::filesystem::path dir_;
};
std::filesystem::path LoggerTest::start_;
std::filesystem::path LoggerTest::dir_;

TEST_F(LoggerTest, FileNameIsTheStartTimeWithoutColons) {
  Logger::Info("first");
  const std::string name = Logger::GetLogFileName();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(log_\d{4}-\d\d-\d\dT\d\d_\d\d_\d\d\.txt)"))) << name;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path("log") / name));
  EXPECT_EQ(Logger::GetLogDirectory(), "./log");
}

TEST_F(LoggerTest, LinesHaveTimePrefixAndExactlyOneLineFeed) {
  testing::internal::CaptureStdout();
  Logger::Info("");
  Logger::Error("two\nlines");
  Logger::Info("%s=%d %08x", std::string("n"), 7, 255);
  Logger::Info(L"ナギサ町 %s", std::wstring(L"入道雲"));
  const std::string out = testing::internal::GetCapturedStdout();

  const std::string time = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)";
  const std::regex expected(time + ">  INFO: \n" + time + ">  ERROR: two\nlines\n" + time +
                            ">  INFO: n=7 000000ff\n" + time + ">  INFO: ナギサ町 入道雲\n");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;
  // The file gets the same bytes as standard output.
  const std::string file = FileText();
  ASSERT_GE(file.size(), out.size());
  EXPECT_EQ(file.substr(file.size() - out.size()), out);
}

TEST_F(LoggerTest, MismatchedFormatThrows) {
  EXPECT_ANY_THROW(Logger::Info("%s %s", std::string("only one")));
}

TEST_F(LoggerTest, LinesFromManyThreadsNeverMix) {
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) Logger::Info("thread %d line %d end", t, i);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(testing::internal::GetCapturedStdout());
  const std::regex one(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d>  INFO: thread \d line \d+ end)");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) ASSERT_TRUE(std::regex_match(line, one)) << line;
  EXPECT_EQ(count, 8 * 200);
}

// A restart within the same second finds the file of the run before it and keeps its lines.
TEST_F(LoggerTest, RestartWithinTheSameSecondAppends) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TieForkedChild(parent);
    // A fresh process whose logger does not exist yet: plant the earlier run's file for this
    // second and the next, then log.
    std::filesystem::create_directories("log");
    for (int ahead = 0; ahead < 2; ++ahead) {
      std::string name = "log_" + TimeTextIn(ahead) + ".txt";
      for (char& c : name) c = c == ':' ? '_' : c;
      std::ofstream(std::filesystem::path("log") / name) << "earlier run\n";
    }
    Logger::Info("later run");
    const std::string text = FileText();
    _exit(text.rfind("earlier run\n", 0) == 0 && text.find("INFO: later run\n") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// However much a run writes, its log stays within its files' bound: each file at its bound (and
// the line that says where the log goes on), the newest files kept, each naming the one before
// it, the lines in order with none lost in the files kept; and in the folder the log began in,
// after the working folder changed.
TEST_F(LoggerTest, ARunsLogStaysWithinItsFilesBound) {
  Logger::Info("before the bound");
  const std::string first = Logger::GetLogFileName();
  const std::filesystem::path folder = std::filesystem::absolute("log");
  EXPECT_EQ(std::filesystem::path(Logger::GetLogFilePath()), folder / Logger::GetLogFileName());
  std::filesystem::create_directories("elsewhere");
  std::filesystem::current_path("elsewhere");
  constexpr std::uintmax_t kFileBytes = 4096;
  constexpr std::size_t kFiles = 3;
  Logger::SetFileBounds(kFileBytes, kFiles);
  testing::internal::CaptureStdout();
  constexpr int kLines = 2000;
  for (int i = 0; i < kLines; ++i) Logger::Info("line %05d %s", i, std::string(60, 'x'));
  const std::string out = testing::internal::GetCapturedStdout();
  std::filesystem::current_path(dir_);
  EXPECT_FALSE(std::filesystem::exists("elsewhere/log"));

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), kFiles);
  EXPECT_EQ(files.back(), std::filesystem::path(Logger::GetLogFilePath()));
  const std::regex number(R"(INFO: line (\d{5}) )");
  int last = -1;
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(files[f].filename().string());
    std::ifstream in(files[f], std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    // Within the bound but for the line that says where the log goes on.
    EXPECT_LE(std::filesystem::file_size(files[f]), kFileBytes + lines.back().size() + 1);
    EXPECT_NE(lines.front().find("INFO: The log goes on from "), std::string::npos) << lines.front();
    if (f > 0) EXPECT_NE(lines.front().find(files[f - 1].filename().string()), std::string::npos);
    if (f + 1 < files.size()) {
      EXPECT_NE(lines.back().find("INFO: The log goes on in " + files[f + 1].filename().string()),
                std::string::npos)
          << lines.back();
    }
    for (const std::string& line : lines) {
      std::smatch m;
      if (!std::regex_search(line, m, number)) continue;
      const int n = std::stoi(m[1]);
      if (last >= 0) ASSERT_EQ(n, last + 1) << "a line was lost between two kept ones";
      last = n;
    }
  }
  EXPECT_EQ(last, kLines - 1);
  // The run's first file was among those removed, and the log said so.
  EXPECT_FALSE(std::filesystem::exists(folder / first));
  EXPECT_NE(out.find("; removed " + first), std::string::npos);
  EXPECT_NE(out.find("(a run keeps its newest 3 log files of 4096 bytes)"), std::string::npos);
  // Standard output got every line.
  EXPECT_NE(out.find("INFO: line 00000 "), std::string::npos);
  EXPECT_NE(out.find("INFO: line 01999 "), std::string::npos);
}

TEST(LogEscape, ControlCharactersCannotForgeLines) {
  EXPECT_EQ(EscapeLogText("plain text ナギサ"), "plain text ナギサ");
  EXPECT_EQ(EscapeLogText("a\nb\r\x1b[31m\x7f"), "a\\x0Ab\\x0D\\x1B[31m\\x7F");
  EXPECT_EQ(EscapeLogText(std::string("\\x0A\0", 5)), "\\\\x0A\\x00");
}

// Bytes that a terminal obeys or that are no UTF-8 are escaped byte by byte; every well-formed
// character, whatever its script or length, stays as it is.
TEST(LogEscape, TerminalControlsAndBytesThatAreNoUtf8AreEscaped) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"C1 control as UTF-8", "a\xC2\x9B" "31m", "a\\xC2\\x9B31m"},
      {"first and last C1 control", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
      {"C1 control byte alone", "a\x9B" "31m", "a\\x9B31m"},
      {"U+00A0 after the C1 range stays", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
      {"byte 0xFF", "x\xFFy", "x\\xFFy"},
      {"lone continuation byte", "\x80", "\\x80"},
      {"lead byte at the end", "ab\xE3", "ab\\xE3"},
      {"truncated three-byte sequence", "\xE3\x83z", "\\xE3\\x83z"},
      {"overlong two-byte NUL", "\xC0\x80", "\\xC0\\x80"},
      {"overlong slash", "\xC1\xAF", "\\xC1\\xAF"},
      {"overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"UTF-16 surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"lead byte 0xF5", "\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
      {"Japanese stays", "\u3053\u3093\u306B\u3061\u306F \u30CA\u30AE\u30B5", "\u3053\u3093\u306B\u3061\u306F \u30CA\u30AE\u30B5"},
      {"ideographic space stays", "UDP\u3000Error", "UDP\u3000Error"},
      {"last code points of each length stay", "\u07FF\uD7FF\uE000\uFFFD\U0010FFFF", "\u07FF\uD7FF\uE000\uFFFD\U0010FFFF"},
      {"four-byte emoji stays", "\U0001F600", "\U0001F600"},
      {"a good character after a bad byte", "\xFF\u30CA", "\\xFF\u30CA"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeLogText(c.text), c.shown) << c.what;
  }
}

// Outside text is cut to its bound in its escaped form, at a whole character or escape, and the
// mark gives the length of the whole text.
TEST(LogEscape, LongTextIsCutAtACharacterAndMarkedWithItsLength) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t bound;
    std::string shown;
  };
  const Case cases[] = {
      {"shorter than the bound", "short", 8, "short"},
      {"exactly the bound", "12345678", 8, "12345678"},
      {"one byte over", "123456789", 8, "12345678\u2026 (9 bytes)"},
      {"a character across the bound", "1234567\u30CA", 8, "1234567\u2026 (10 bytes)"},
      {"a character that ends at the bound", "12345\u30CA9", 8, "12345\u30CA\u2026 (9 bytes)"},
      {"a four-byte character", "123456\U0001F600", 8, "123456\u2026 (10 bytes)"},
      {"an escape across the bound", "123456\n", 8, "123456\u2026 (7 bytes)"},
      {"an escape that ends at the bound", "1234\n", 8, "1234\\x0A"},
      {"a backslash across the bound", "1234567\\", 8, "1234567\u2026 (8 bytes)"},
      {"a broken sequence is escaped and cut by its escapes", "1234\xE3\x83", 8, "1234\\xE3\u2026 (6 bytes)"},
      {"escaped text past the bound", std::string(3, '\x01'), 8, "\\x01\\x01\u2026 (3 bytes)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeLogText(c.text, c.bound), c.shown) << c.what;
  }
  const std::string megabyte(1 << 20, 'a');
  EXPECT_EQ(EscapeLogText(megabyte), std::string(kMaxLogTextBytes, 'a') + "\u2026 (1048576 bytes)");
  EXPECT_EQ(EscapeLogText(std::string(kMaxLogTextBytes, 'b')), std::string(kMaxLogTextBytes, 'b'));
}

}  // namespace
