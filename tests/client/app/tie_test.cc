// A test process that dies in the middle of its run, however it dies, leaves none of the
// programs it started: not its display, not its client, not the client's own local server, not
// its server. The test process is stood in for by a small program that starts them through the
// tests' own helpers; this process becomes the subreaper of all of them, so that each one comes
// here once its parent is gone and its end is seen (and reaped) here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/client/client_process.h"
#include "tests/support/deadline.h"
#include "tests/support/read_line.h"
#include "tests/support/tied_child.h"

namespace {

using namespace std::chrono_literals;

struct DeathCase {
  const char* name;
  // The probe's arguments.
  const char* death;
  const char* started_from;
  // For "group": the signal the whole process group of the probe gets, as a timeout or a
  // terminal sends it.
  int group_signal = 0;
};

void PrintTo(const DeathCase& c, std::ostream* out) { *out << c.name; }

class DyingTestProcess : public ::testing::TestWithParam<DeathCase> {};

// What the probe reported, line by line, until "ready" or the end of its output.
struct ProbeReport {
  std::string mark;
  std::map<std::string, pid_t> pids;
  std::vector<std::string> folders;
  bool ready = false;
  std::string text;
};

ProbeReport ReadReport(int fd, std::chrono::milliseconds timeout) {
  ProbeReport report;
  const Deadline deadline(timeout);
  for (std::optional<std::string> line; !report.ready && (line = ReadLineWithin(fd, deadline));) {
    report.text += *line + "\n";
    std::istringstream words(*line);
    std::string kind, name;
    words >> kind;
    if (kind == "mark") {
      words >> report.mark;
    } else if (kind == "pid") {
      int pid = -1;
      words >> name >> pid;
      report.pids[name] = pid;
    } else if (kind == "folder") {
      report.folders.push_back(line->substr(7));
    } else if (kind == "ready") {
      report.ready = true;
    }
  }
  return report;
}

TEST_P(DyingTestProcess, LeavesNoDisplayClientOrServer) {
  const DeathCase& c = GetParam();
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int out[2], in[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  pid_t probe = -1;
  ASSERT_EQ(SpawnTied({.argv = {QQO_TIE_PROBE, c.death, c.started_from},
                       .fds = {TiedChildSpec::Dup{out[1], 1}, TiedChildSpec::Dup{in[0], 0}}},
                      &probe),
            0);
  ::close(out[1]);
  ::close(in[0]);
  const ProbeReport report = ReadReport(out[0], 120s);
  // The folders it made are this test's to remove, whatever happens below.
  struct Cleanup {
    const std::vector<std::string>& folders;
    ~Cleanup() {
      std::error_code ec;
      for (const auto& f : folders) std::filesystem::remove_all(f, ec);
    }
  } cleanup{report.folders};
  if (!report.ready) {
    ::kill(probe, SIGKILL);
    ::close(in[1]);
  }
  ASSERT_TRUE(report.ready) << "the probe did not start everything:\n" << report.text;
  ASSERT_EQ(report.pids.size(), 5u) << report.text;
  for (const auto& [name, pid] : report.pids) {
    ASSERT_GT(pid, 0) << name;
    EXPECT_FALSE(ProcessEnded(pid)) << name << " was not running when the probe reported it";
  }
  EXPECT_EQ(report.folders.size(), 5u) << report.text;

  // The word to die; "killed" is killed from here, as a timeout kills a test, and "group"
  // with everything in its process group.
  if (std::string(c.death) == "killed") {
    ::kill(probe, SIGKILL);
  } else if (c.group_signal != 0) {
    ASSERT_EQ(::getpgid(probe), probe) << "the probe is not in a group of its own";
    EXPECT_NE(::getsid(report.pids.at("orphan")), ::getsid(probe)) << "the orphan is in the probe's session";
    ::kill(-probe, c.group_signal);
  } else {
    EXPECT_EQ(::write(in[1], "x", 1), 1);
  }
  ::close(in[1]);
  const auto probe_status = WaitTiedChild(probe, 60s);
  ::close(out[0]);
  ASSERT_TRUE(probe_status.has_value()) << "the probe did not die";
  EXPECT_FALSE(WIFEXITED(*probe_status) && WEXITSTATUS(*probe_status) == 0) << *probe_status;

  // Each one came here and ended by SIGKILL: the death signal for the probe's own children, the
  // sweeper for the client's local server (whose watch would have stopped it in order, later)
  // and for the orphan. A SIGTERM to the whole group reaches the probe's children and the
  // client's server itself, and they may end on it in order before anything else comes (the
  // client then reaps its server itself); the orphan, outside the group, still waits for the
  // sweeper.
  for (const auto& [name, pid] : report.pids) {
    const bool may_end_in_order = c.group_signal == SIGTERM && name != "orphan";
    std::optional<int> status;
    bool reaped_elsewhere = false;
    WaitUntil([&] {
      int s = 0;
      if (::waitpid(pid, &s, WNOHANG) == pid) status = s;
      reaped_elsewhere = !status && may_end_in_order && !ProcessExists(pid);
      return status || reaped_elsewhere;
    });
    if (!status && !reaped_elsewhere) ::kill(pid, SIGKILL);
    ASSERT_TRUE(status || reaped_elsewhere) << "the " << name << " (" << pid << ") outlived the test process";
    if (may_end_in_order) continue;
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
        << "the " << name << " ended with status " << *status;
  }
  // Nothing else that the probe or its children started is left either.
  EXPECT_TRUE(WaitUntil([&] { return ProcessesCarrying(report.mark).empty(); }, 30s));
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, DyingTestProcess,
    ::testing::Values(DeathCase{"killed", "killed", "main"},
                      DeathCase{"killed_after_the_starting_thread_ended", "killed", "thread"},
                      DeathCase{"aborted", "aborted", "main"},
                      DeathCase{"crashed", "crashed", "thread"},
                      DeathCase{"exited_without_destructors", "exited", "main"},
                      DeathCase{"killed_with_its_group_by_sigterm", "group", "main", SIGTERM},
                      DeathCase{"killed_with_its_group_by_sigkill", "group", "main", SIGKILL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
