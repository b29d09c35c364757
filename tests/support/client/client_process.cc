/*
 * Drives one real client program for a test. ClientTree builds a private folder with copied
 * resources, a linked server program and config files on free ports. ClientProcess starts the
 * client in that folder, tied to the test process, then reads its logs, finds its window and its
 * local server, sends it input through xdotool and takes shots of its window. The free functions
 * build on these by polling: for text in a log, for a window shot that passes a predicate, or for
 * a window that holds still. The process keeps references to its tree and display, so both must
 * outlive it.
 */
#include "tests/support/client/client_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/client/mini_map_status.h"
#include "tests/support/client/title_screen.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/environment.h"
#include "tests/support/logs.h"
#include "tests/support/process_state.h"
#include "tests/support/tied_child.h"
#include "tests/support/server/server_process.h"
#include "tests/support/deadline.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The process of the server program that runs in `folder` and whose parent is one of
// `parents`; -1 when there is none.
pid_t FindServerProcess(const fs::path& folder, const std::vector<pid_t>& parents) {
  // Errors from canonicalising and from listing /proc go to ec and are not checked: an unlistable
  // /proc yields no entries, so the result is -1.
  std::error_code ec;
  const fs::path wanted = fs::weakly_canonical(folder, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only numeric entries of /proc are processes; names such as "self" are skipped before
    // std::stol, which would throw on them.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const auto stat = ReadProcessStat(pid);
    // Name and parent alone could match another test's server; the cwd check below narrows the
    // match to the one started in this tree.
    if (!stat || stat->name != "server" ||
        std::find(parents.begin(), parents.end(), stat->parent) == parents.end()) {
      continue;
    }
    std::error_code link_error;
    // A link that cannot be read gives an empty path, which does not equal `wanted`, so the search
    // goes on.
    if (fs::read_symlink(entry.path() / "cwd", link_error) == wanted) return pid;
  }
  return -1;
}

}  // namespace

bool WaitForText(const std::function<std::string()>& read, const std::string& text,
                 std::chrono::milliseconds timeout, size_t count) {
  // Each poll rereads the whole text and counts again, so count = 2 needs both occurrences in one
  // read, not across polls.
  return WaitUntil([&] { return CountOccurrences(read(), text) >= count; }, timeout);
}

namespace {

// A field of the process's status in KiB ("VmRSS:"), 0 when it cannot be read.
size_t StatusKiB(pid_t pid, const std::string& field) {
  // For a process that is gone the stream fails to open, getline stops at once and the result is
  // 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Matches only at the start of a line; strtoul skips the spaces after the field name and stops
    // at the unit, so "VmRSS:    1234 kB" gives 1234.
    if (line.rfind(field, 0) == 0) return std::strtoul(line.c_str() + field.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace

size_t ResidentKiB(pid_t pid) { return StatusKiB(pid, "VmRSS:"); }

size_t PeakResidentKiB(pid_t pid) { return StatusKiB(pid, "VmHWM:"); }

bool ClientProcess::WaitForServerListening(std::chrono::milliseconds timeout) {
  // Polls every 50 ms. The port is the local server's unless UseServer named another.
  return WaitUntil([this] { return ListensOnTcp(tree_.server_port()); }, timeout, 50ms);
}

bool ReachTitle(ClientProcess& client, std::chrono::milliseconds timeout) {
  // Short-circuits in order. WaitForLog gets the full timeout, Window() its own default wait, and
  // WaitForWindow the full timeout again, so the whole call can run well past `timeout`.
  return client.WaitForLog("Screen: title", timeout) && client.Window() != 0 &&
         WaitForWindow(client, ShowsTitle, timeout);
}

bool EnterWorld(ClientProcess& client, std::chrono::milliseconds timeout) {
  // Return is pressed only once the server listens, so the connect attempt does not meet a server
  // still starting up.
  if (!ReachTitle(client, timeout) || !client.WaitForServerListening(timeout)) return false;
  client.Key("Return");
  return WaitForWorldFrame(client, timeout);
}

bool WaitForWorldFrame(ClientProcess& client, std::chrono::milliseconds timeout) {
  if (!client.WaitForLog("Screen: world", timeout)) return false;
  // The screen changes before the world's first frame, which a loaded machine may take seconds
  // to draw: until then the window still shows the connecting screen.
  return WaitForWindow(
      client,
      [](const PngPixels& shot) {
        // Either colour will do: the wait is for the first frame, not for the connection's
        // outcome.
        return ShowsStatus(shot, kOnlineStatus) || ShowsStatus(shot, kOfflineStatus);
      },
      timeout);
}

namespace {

// The share of pixels that differ clearly (by more than 40 in a channel) between two shots of
// the same size; all of them when the sizes differ.
double ChangedShare(const PngPixels& a, const PngPixels& b) {
  // A zero width, as in the empty image of a failed shot, counts as all changed, so a failed
  // capture never looks still and there is no division by zero.
  if (a.width() != b.width() || a.height() != b.height() || a.width() == 0) return 1;
  long changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Rgb p = a.At(x, y), q = b.At(x, y);
      // The largest channel difference decides: (100, 100, 100) against (100, 150, 100) differs by
      // 50 and counts; against (130, 130, 130) it differs by 30 and does not.
      changed += std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) > 40 ? 1 : 0;
    }
  }
  return static_cast<double>(changed) / (static_cast<double>(a.width()) * a.height());
}

}  // namespace

bool WaitForStillWindow(ClientProcess& client, std::chrono::milliseconds timeout) {
  // Taken before polling starts, so the first poll already has a shot to compare with.
  PngPixels before = client.CurrentWindow();
  int still = 0;
  return WaitUntil(
      [&] {
        PngPixels again = client.CurrentWindow();
        // Any change resets the run. Three still comparisons 500 ms apart mean roughly 1.5 s
        // without change.
        still = ChangedShare(before, again) < 0.01 ? still + 1 : 0;
        before = std::move(again);
        return still >= 3;
      },
      timeout, 500ms);
}

bool WaitForWindow(ClientProcess& client, const std::function<bool(const PngPixels&)>& shows,
                   std::chrono::milliseconds timeout) {
  // A failed capture reaches the predicate as an empty image, so a predicate must reject a
  // zero-sized shot; ShowsStatus does, because it counts no pixels in it.
  return WaitUntil([&] { return shows(client.CurrentWindow()); }, timeout, 200ms);
}

// Lays out the whole tree before any client starts in it. The runtime and data folders are made
// owner-only, as XDG_RUNTIME_DIR is expected to be.
ClientTree::ClientTree() {
  ::chmod(runtime_.path().c_str(), 0700);
  ::chmod(data_.path().c_str(), 0700);
  const fs::path run = QQO_RUN_DIR;
  // Resources are copied, not linked, so EditStageInfo can rewrite them without touching the
  // shared run folder.
  fs::copy(run / "resources", dir() / "resources", fs::copy_options::recursive);
  fs::create_directories(dir() / "cards");
  // Cards from the run folder are optional; AddCard can add more to the same folder later.
  if (fs::exists(run / "cards")) {
    fs::copy(run / "cards", dir() / "cards",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  fs::create_directories(dir() / "server");
  // Only the server program is linked; its config.json next to it belongs to this tree.
  fs::create_symlink(run / "server" / "server", dir() / "server" / "server");
  port_ = FindFreePort();
  // Draws again until the UDP port differs from the TCP one.
  do {
    udp_port_ = FindFreePort();
  } while (udp_port_ == port_);
  server_port_ = port_;
  WriteFile(dir() / "server" / "config.json", "{\"port\": " + std::to_string(port_) + "}");
  // The placeholders are filled by WriteConfig, so both port fields come from the same members.
  WriteConfig("{\"port\": @PORT@, \"udp_port\": @UDP_PORT@}");
}

void ClientTree::WriteConfig(const std::string& text_in) {
  std::string text = text_in;
  // A test's own config text can use @PORT@ and @UDP_PORT@ to get this tree's ports; text without
  // them is written as given.
  ReplaceAll(text, "@PORT@", std::to_string(port_));
  ReplaceAll(text, "@UDP_PORT@", std::to_string(udp_port_));
  std::ofstream(dir() / "config.json", std::ios::binary | std::ios::trunc) << text;
}

void ClientTree::UseServer(uint16_t port) {
  server_port_ = port;
  // The new port goes in literally while @UDP_PORT@ is still filled, so the client keeps the
  // tree's UDP port. server_port_ is set first, so WaitForServerListening then polls the new
  // server.
  WriteConfig("{\"port\": " + std::to_string(port) + ", \"udp_port\": @UDP_PORT@}");
}

std::string ClientTree::ClientLog() const { return ReadLogs(dir() / "log"); }
std::string ClientTree::ServerLog() const { return ReadLogs(dir() / "server" / "log"); }

bool ClientTree::WaitForServerLog(const std::string& text, std::chrono::milliseconds timeout) const {
  return WaitForText([this] { return ServerLog(); }, text, timeout);
}

void ClientTree::AddCard(const std::string& folder, const std::string& script) {
  fs::create_directories(dir() / "cards" / folder);
  std::ofstream(dir() / "cards" / folder / "main.js", std::ios::binary | std::ios::trunc) << script;
}

std::string ClientTree::EditStageInfo(const std::string& from, const std::string& to) {
  const fs::path info = dir() / "resources" / "models" / "ナギサ町" / "info.json";
  std::string text = ReadWholeFile(info);
  // A missing `from` is a failure but not fatal: the file is still rewritten, unchanged, and its
  // text returned.
  EXPECT_NE(text.find(from), std::string::npos) << "no " << from << " in " << text;
  ReplaceAll(text, from, to);
  std::ofstream(info, std::ios::binary | std::ios::trunc) << text;
  return text;
}

ClientProcess::ClientProcess(ClientTree& tree, VirtualDisplay& display)
    : tree_(tree), display_(display) {
  // A local server that outlives its client comes to this process, not to init.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::vector<std::string> env_text = EnvironmentWith({"XDG_RUNTIME_DIR=" + tree.runtime_dir().string(),
                                                             "XDG_DATA_HOME=" + tree.data_dir().string(),
                                                             "DISPLAY=" + display.name()});

  // Tied to this process: the client ends with it however this process ends, and so does the
  // client's own server, which inherits the tie's mark.
  const TiedChildSpec spec{
      .argv = {QQO_CLIENT_PROGRAM},
      .env = env_text,
      .dir = tree.dir(),
      .fds = {TiedChildSpec::Open{1, (tree.dir() / "stdout.txt").string(), O_WRONLY | O_CREAT | O_APPEND},
              TiedChildSpec::Dup{1, 2}, TiedChildSpec::Open{0, "/dev/null", O_RDONLY}}};
  // A throw here means the destructor never runs for this object.
  if (SpawnTied(spec, &pid_) != 0) throw std::runtime_error("cannot start the client");
}

ClientProcess::~ClientProcess() {
  if (pid_ <= 0) return;
  // A client already reaped by WaitExit is not signalled again, since its pid may have been reused
  // by then.
  if (!exit_code_) {
    LocalServerPid(0ms);  // while the client is still its parent
    Signal(SIGTERM);
    // SIGTERM gets 10 s to end the client; after that SIGKILL, with 5 s more to reap it.
    if (!WaitExit(10s)) {
      Signal(SIGKILL);
      WaitExit(5s);
    }
  }
  // Runs only after the client has exited, when an orphaned server has come to this process;
  // without an exit code it does nothing.
  ReapLocalServer();
}

pid_t ClientProcess::LocalServerPid(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The body runs at least once, so LocalServerPid(0ms) is a single lookup. A found pid is kept
  // and not looked up again until ReapLocalServer clears it.
  while (server_pid_ <= 0) {
    // The client's child, or, once the client has gone, an orphan that came to this process.
    server_pid_ = FindServerProcess(tree_.dir() / "server", {pid_, ::getpid()});
    if (server_pid_ > 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(10ms);
  }
  return server_pid_;
}

void ClientProcess::ReapLocalServer() {
  // While the client has not been reaped, its server may still be the client's own child.
  if (!exit_code_) return;
  LocalServerPid(0ms);
  if (server_pid_ <= 0) return;
  // The watch of a server whose client died stops it within about four seconds.
  const Deadline deadline(12s);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the server still runs, so the deadline can be checked between polls.
    const pid_t reaped = ::waitpid(server_pid_, &status, WNOHANG);
    // Reaped here, or not this process's child (its client reaped it).
    if (reaped == server_pid_ || (reaped < 0 && errno != EINTR)) break;
    if (deadline.Passed()) {
      // After the failure is recorded, the kill and the blocking wait still make sure the server
      // does not outlive the test.
      ADD_FAILURE() << "the local server " << server_pid_ << " outlived its client";
      ::kill(server_pid_, SIGKILL);
      ::waitpid(server_pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  server_pid_ = -1;
}

// A zero wait: true while the child has not exited. Once it has, exit_code_ stays set and every
// later call returns false.
bool ClientProcess::Running() { return !WaitExit(0ms); }

std::optional<int> ClientProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  const std::optional<int> status = WaitTiedChild(pid_, timeout);
  if (!status) return std::nullopt;
  // A death by signal is stored negated: SIGKILL gives -9, while exit(3) gives 3.
  exit_code_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status);
  return exit_code_;
}

void ClientProcess::Signal(int signal) {
  // Once the client is reaped its pid may belong to another process, so no signal is sent.
  if (!exit_code_) ::kill(pid_, signal);
}

std::string ClientProcess::Log() const { return tree_.ClientLog(); }
std::string ClientProcess::Stdout() const { return ReadWholeFile(tree_.dir() / "stdout.txt"); }

bool ClientProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout,
                               size_t count) const {
  return WaitForText([this] { return Log(); }, text, timeout, count);
}

bool ClientProcess::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout,
                                  size_t count) const {
  return WaitForText([this] { return Stdout(); }, text, timeout, count);
}

size_t ClientProcess::CountInLog(const std::string& text) const { return CountOccurrences(Log(), text); }

unsigned long ClientProcess::Window(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Stops early when the client exits. A found window is kept, so later calls return at once.
  while (window_ == 0 && std::chrono::steady_clock::now() < deadline && Running()) {
    window_ = display_.WindowOf(pid_);
    if (window_ == 0) std::this_thread::sleep_for(100ms);
  }
  return window_;
}

void ClientProcess::Focus() {
  // Window() may wait up to its default 20 s; the input is dropped when no window appears.
  if (Window() == 0) return;
  display_.Xdo({"windowfocus", "--sync", std::to_string(window_)});
}

void ClientProcess::Key(const std::string& key) {
  Focus();
  // Held for a few frames, as a person's press is: the program reads the keyboard's state once
  // a frame, so a press and release between two frames would go unseen.
  display_.Xdo({"keydown", key});
  std::this_thread::sleep_for(120ms);
  display_.Xdo({"keyup", key});
}

void ClientProcess::Type(const std::string& text) {
  Focus();
  display_.Xdo({"type", "--delay", "60", text});
}

void ClientProcess::ClickAt(int x, int y) {
  Focus();
  // With --window the coordinates are relative to the client's window, not to the display.
  display_.Xdo({"mousemove", "--window", std::to_string(window_), std::to_string(x),
                std::to_string(y)});
  std::this_thread::sleep_for(150ms);
  display_.Xdo({"click", "1"});
}

fs::path ClientProcess::Screenshot(const std::string& name) {
  const fs::path folder = QQO_TEST_OUTPUT_DIR;
  fs::create_directories(folder);
  const fs::path png = folder / (name + ".png");
  // A failed screenshot is a non-fatal test failure; the path is returned either way.
  EXPECT_TRUE(display_.Screenshot(png)) << png;
  return png;
}

PngPixels ClientProcess::WindowShot(const std::string& name) {
  const fs::path png = fs::path(QQO_TEST_OUTPUT_DIR) / (name + ".png");
  fs::create_directories(png.parent_path());
  // ImageMagick's import captures only the window with that id.
  EXPECT_EQ(display_.Run({"import", "-window", std::to_string(Window()), png.string()}), 0) << png;
  std::optional<PngPixels> shot = PngPixels::Read(png);
  EXPECT_TRUE(shot.has_value()) << png;
  // An unreadable file gives an empty 0 x 0 image after the failure is recorded.
  return shot ? *shot : PngPixels();
}

PngPixels ClientProcess::CurrentWindow() {
  // One file in the tree, overwritten by each shot, so polling leaves nothing under the test
  // output folder.
  const fs::path png = tree_.dir() / "current_window.png";
  // A failed capture returns an empty image without failing the test, because callers poll and try
  // again.
  if (display_.Run({"import", "-window", std::to_string(Window()), png.string()}) != 0) return {};
  return PngPixels::Read(png).value_or(PngPixels());
}
