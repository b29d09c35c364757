// Helper programs started and waited for through the tie: what they get (arguments, folder,
// environment, descriptors), what comes back (exit code, output, start errors), the time limit,
// and a child that outlives the thread that asked for it.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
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

#include "tests/support/deadline.h"
#include "tests/support/files.h"
#include "tests/support/process_state.h"
#include "tests/support/read_line.h"
#include "tests/support/wait_until.h"
#include "tests/support/tied_child.h"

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
  const std::optional<std::string> answer = ReadLineWithin(from_child[0], 10s);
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
  const std::optional<std::string> line = ReadLineWithin(out[0], 30s);
  ::close(out[0]);
  ASSERT_TRUE(line.has_value());
  const pid_t grandchild = static_cast<pid_t>(std::stol(*line));
  // The shell reports the grandchild's pid as soon as it forked it, when the grandchild's exec
  // of sleep may still be on its way. The environment is the same before and after, but in the
  // middle of the exec the kernel shows none: the mark finds the grandchild once it runs sleep.
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile("/proc/" + std::to_string(grandchild) + "/cmdline") ==
                                     std::string("sleep\0" "60\0", 9); },
                        30s));
  const std::vector<pid_t> found = ProcessesCarrying(TieMark());
  EXPECT_NE(std::find(found.begin(), found.end(), child), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), grandchild), found.end());
  EXPECT_EQ(std::find(found.begin(), found.end(), ::getpid()), found.end());
  EXPECT_TRUE(ProcessesCarrying(TieMark() + "0").empty());
  ::kill(grandchild, SIGKILL);
  ::kill(child, SIGKILL);
  ASSERT_TRUE(WaitTiedChild(child, 10s).has_value());
  ASSERT_TRUE(WaitUntil([&] { return ProcessEnded(grandchild); }, 10s));
  EXPECT_TRUE(ProcessesCarrying(TieMark()).empty());
}

struct GroupDeath {
  const char* name;
  int signal;
};

void PrintTo(const GroupDeath& c, std::ostream* out) { *out << c.name; }

class KilledWithItsGroup : public ::testing::TestWithParam<GroupDeath> {};

// A test process killed with its whole process group (as a timeout or a terminal kills it):
// the sweeper lives in a session of its own and still kills an orphan that nothing else would
// end, one that left the group and its parent behind.
TEST_P(KilledWithItsGroup, LeavesNoOrphanBehind) {
  const GroupDeath& c = GetParam();
  // The orphan comes to this process once the probe is gone, and is reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  pid_t probe = -1;
  ASSERT_EQ(SpawnTied({.argv = {QQO_TIE_GROUP_PROBE}, .fds = {TiedChildSpec::Dup{out[1], 1}}}, &probe), 0);
  ::close(out[1]);
  std::string mark;
  pid_t orphan = -1;
  const Deadline deadline(60s);
  for (std::optional<std::string> line; (line = ReadLineWithin(out[0], deadline)) && *line != "ready";) {
    if (line->starts_with("mark ")) mark = line->substr(5);
    if (line->starts_with("orphan ")) orphan = static_cast<pid_t>(std::stol(line->substr(7)));
  }
  ::close(out[0]);
  if (mark.empty() || orphan <= 0) ::kill(probe, SIGKILL);
  ASSERT_FALSE(mark.empty()) << "the probe gave no mark";
  ASSERT_GT(orphan, 0) << "the probe gave no orphan";
  ASSERT_FALSE(ProcessEnded(orphan));
  ASSERT_EQ(::getpgid(probe), probe) << "the probe is not in a group of its own";
  EXPECT_NE(::getsid(orphan), ::getsid(probe)) << "the orphan is still in the probe's session";

  ASSERT_EQ(::kill(-probe, c.signal), 0);
  const std::optional<int> probe_status = WaitTiedChild(probe, 30s);
  ASSERT_TRUE(probe_status.has_value()) << "the probe outlived the signal";
  EXPECT_TRUE(WIFSIGNALED(*probe_status) && WTERMSIG(*probe_status) == c.signal) << *probe_status;

  const std::optional<int> orphan_status = WaitAdopted(orphan, 30s);
  if (!orphan_status) ::kill(orphan, SIGKILL);
  ASSERT_TRUE(orphan_status.has_value()) << "the orphan outlived the probe: its sweeper died with the group";
  EXPECT_TRUE(WIFSIGNALED(*orphan_status) && WTERMSIG(*orphan_status) == SIGKILL) << *orphan_status;
  EXPECT_TRUE(WaitUntil([&] { return ProcessesCarrying(mark).empty(); }, 30s));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWithItsGroup,
                         ::testing::Values(GroupDeath{"sigterm", SIGTERM}, GroupDeath{"sigkill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// A child starts with no signal blocked and every signal at its default action (as
// posix_spawn's POSIX_SPAWN_SETSIGMASK and POSIX_SPAWN_SETSIGDEF leave it), whatever the
// thread that made the tie had blocked (the starting thread takes its mask) and whatever the
// test process ignores: both would otherwise pass through the exec.
TEST(TiedChild, StartsWithTheDefaultSignalState) {
  TiedRun run;
  std::thread([&] {
    sigset_t blocked;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, nullptr), 0);
    run = RunTied({.argv = {"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"}}, 10s, true);
  }).join();
  // The same from a thread whose process ignores a signal.
  struct sigaction ignore {};
  struct sigaction before {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &before), 0);
  const TiedRun ignoring = RunTied({.argv = {"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"}}, 10s, true);
  ::sigaction(SIGUSR2, &before, nullptr);
  const std::string none = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
  EXPECT_EQ(run.output, none);
  EXPECT_EQ(ignoring.output, none);
}

// A forked child that gives up root loses its death signal with the change of user, and has
// it back once it ties itself again.
TEST(TiedChild, AForkedChildThatChangesItsUserIsTiedAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can change its user";
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    TieForkedChild(parent);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int signal = -1;
    ::prctl(PR_GET_PDEATHSIG, &signal);
    if (signal != 0) ::_exit(3);  // the kernel kept it: the check below would show nothing
    TieForkedChild(parent);
    ::prctl(PR_GET_PDEATHSIG, &signal);
    ::_exit(signal == SIGKILL ? 0 : 4);
  }
  const auto status = WaitTiedChild(child, 30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
