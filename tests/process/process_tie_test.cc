// Helper programs started and waited for through the tie: what they get (arguments, folder,
// environment, descriptors), what comes back (exit code, output, start errors), the time limit,
// and a child that outlives the thread that asked for it.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/common/wait_until.h"
#include "tests/process/tied_child.h"

namespace {

using namespace std::chrono_literals;

struct RunCase {
  const char* name;
  TiedChildSpec spec;
  std::chrono::milliseconds limit;
  // What the run must show.
  std::function<void(const TiedRun&)> check;
};

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class TiedRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(TiedRunTest, GivesWhatTheHelperDid) {
  const RunCase& c = GetParam();
  const TiedRun run = RunTied(c.spec, c.limit, true);
  c.check(run);
}

const char* const kPath = "PATH=/usr/local/bin:/usr/bin:/bin";

INSTANTIATE_TEST_SUITE_P(
    Helpers, TiedRunTest,
    ::testing::Values(
        RunCase{"exit_code", {.argv = {"sh", "-c", "exit 3"}}, 10s,
                [](const TiedRun& run) {
                  ASSERT_TRUE(run.status.has_value());
                  EXPECT_EQ(run.ExitCode(), 3);
                  EXPECT_FALSE(run.timed_out);
                }},
        RunCase{"output_whole",
                {.argv = {"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; printf end"}}, 20s,
                [](const TiedRun& run) {
                  EXPECT_EQ(run.ExitCode(), 0);
                  EXPECT_EQ(run.output, std::string(300000, 'x') + "end");
                }},
        RunCase{"folder_and_environment",
                {.argv = {"sh", "-c", "pwd; env | grep -v '^PWD=' | sort"},
                 .env = std::vector<std::string>{kPath, "ONLY=this"},
                 .dir = "/tmp"},
                10s,
                [](const TiedRun& run) {
                  // The two entries given and the tie mark (and the shell's own PWD): nothing of
                  // the test process's own.
                  std::vector<std::string> entries = {kPath, "ONLY=this", TieMark()};
                  std::sort(entries.begin(), entries.end());
                  std::string expected = "/tmp\n";
                  for (const auto& e : entries) expected += e + "\n";
                  EXPECT_EQ(run.output, expected);
                }},
        RunCase{"carries_the_mark", {.argv = {"env"}}, 10s,
                [](const TiedRun& run) {
                  EXPECT_NE(run.output.find("\n" + TieMark() + "\n"), std::string::npos) << run.output;
                }},
        RunCase{"descriptors_in_order",
                {.argv = {"sh", "-c", "echo to-err >&2; echo to-out"},
                 .fds = {TiedChildSpec::Open{2, "/dev/null", O_WRONLY},
                         TiedChildSpec::Dup{1, 2}}},
                10s,
                [](const TiedRun& run) {
                  // Standard error is made a copy of the pipe after /dev/null was opened on it.
                  EXPECT_EQ(run.output, "to-err\nto-out\n");
                }},
        RunCase{"missing_program", {.argv = {"no-such-program-anywhere"}}, 10s,
                [](const TiedRun& run) {
                  EXPECT_EQ(run.spawn_error, ENOENT);
                  EXPECT_FALSE(run.status.has_value());
                }},
        RunCase{"missing_folder", {.argv = {"true"}, .dir = "/no/such/folder"}, 10s,
                [](const TiedRun& run) {
                  EXPECT_EQ(run.spawn_error, ENOENT);
                  EXPECT_FALSE(run.status.has_value());
                }},
        RunCase{"past_its_limit", {.argv = {"sleep", "60"}}, 300ms,
                [](const TiedRun& run) {
                  EXPECT_TRUE(run.timed_out);
                  EXPECT_FALSE(run.status.has_value());
                }}),
    [](const auto& info) { return std::string(info.param.name); });

bool Running(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The death signal comes when the thread that forked a child ends: children asked for by a
// thread that is gone since must run on.
TEST(TiedChild, OutlivesTheThreadThatAskedForIt) {
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  pid_t child = -1;
  pid_t asker = -1;
  // The child answers a line once it is asked: only a live child can.
  std::thread([&] {
    asker = static_cast<pid_t>(::syscall(SYS_gettid));
    EXPECT_EQ(SpawnTied({.argv = {"sh", "-c", "read x; echo alive"},
                         .fds = {TiedChildSpec::Dup{to_child[0], 0}, TiedChildSpec::Dup{from_child[1], 1}}},
                        &child),
              0);
  }).join();
  ::close(to_child[0]);
  ::close(from_child[1]);
  ASSERT_GT(child, 0);
  // Gone from the task list: its exit, and any signal that comes with it, is done.
  ASSERT_TRUE(WaitUntil([&] { return !std::filesystem::exists("/proc/self/task/" + std::to_string(asker)); }, 10s));
  ASSERT_EQ(::write(to_child[1], "x\n", 2), 2);
  ::close(to_child[1]);
  std::string answer;
  pollfd wait{from_child[0], POLLIN, 0};
  char c = 0;
  while (::poll(&wait, 1, 10000) == 1 && ::read(from_child[0], &c, 1) == 1 && c != '\n') answer += c;
  ::close(from_child[0]);
  EXPECT_EQ(answer, "alive") << "the child ended with the thread";
  const auto status = WaitTiedChild(child, 10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

// The mark finds the tied children and what they started, and nothing else.
TEST(TiedChild, TheMarkFindsChildrenAndTheirChildren) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  pid_t child = -1;
  // The shell starts a child of its own, reports its pid, and waits.
  ASSERT_EQ(SpawnTied({.argv = {"sh", "-c", "sleep 60 & echo $!; wait"},
                       .fds = {TiedChildSpec::Dup{out[1], 1}}},
                      &child),
            0);
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  const pid_t grandchild = static_cast<pid_t>(std::stol(line));
  std::vector<pid_t> found;
  // The grandchild's exec of sleep may still be on its way: its environment is the same either way.
  found = ProcessesCarrying(TieMark());
  EXPECT_NE(std::find(found.begin(), found.end(), child), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), grandchild), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), ::getpid()), found.end());
  EXPECT_TRUE(ProcessesCarrying(TieMark() + "0").empty());
  ::kill(grandchild, SIGKILL);
  ::kill(child, SIGKILL);
  ASSERT_TRUE(WaitTiedChild(child, 10s).has_value());
  ASSERT_TRUE(WaitUntil([&] { return !Running(grandchild); }, 10s));
  EXPECT_TRUE(ProcessesCarrying(TieMark()).empty());
}

}  // namespace
