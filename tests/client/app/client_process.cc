#include "tests/client/app/client_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/server/server_process.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every log file of a folder, oldest name first.
std::string ReadLogs(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& f : files) text += ReadWholeFile(f);
  return text;
}

}  // namespace

size_t CountIn(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

bool WaitForText(const std::function<std::string()>& read, const std::string& text,
                 std::chrono::milliseconds timeout, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (CountIn(read(), text) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

ClientTree::ClientTree(const Options& options) {
  ::chmod(runtime_.path().c_str(), 0700);
  ::chmod(data_.path().c_str(), 0700);
  const fs::path run = QQO_RUN_DIR;
  fs::copy(run / "resources", dir() / "resources", fs::copy_options::recursive);
  fs::create_directories(dir() / "cards");
  if (fs::exists(run / "cards")) {
    fs::copy(run / "cards", dir() / "cards",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  fs::create_directories(dir() / "server");
  if (options.with_server) fs::create_symlink(run / "server" / "server", dir() / "server" / "server");
  port_ = FindFreePort();
  do {
    udp_port_ = FindFreePort();
  } while (udp_port_ == port_);
  std::string server_config = options.server_config;
  ReplaceAll(server_config, "@PORT@", std::to_string(port_));
  std::ofstream(dir() / "server" / "config.json", std::ios::binary) << server_config;
  if (options.config) WriteConfig(*options.config);
}

void ClientTree::WriteConfig(const std::string& text_in) {
  std::string text = text_in;
  ReplaceAll(text, "@PORT@", std::to_string(port_));
  ReplaceAll(text, "@UDP_PORT@", std::to_string(udp_port_));
  std::ofstream(dir() / "config.json", std::ios::binary | std::ios::trunc) << text;
}

std::string ClientTree::ClientLog() const { return ReadLogs(dir() / "log"); }
std::string ClientTree::ServerLog() const { return ReadLogs(dir() / "server" / "log"); }

ClientProcess::ClientProcess(ClientTree& tree, VirtualDisplay& display)
    : tree_(tree), display_(display) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("XDG_DATA_HOME=") ||
        entry.starts_with("DISPLAY=")) {
      continue;
    }
    env_text.emplace_back(entry);
  }
  env_text.push_back("XDG_RUNTIME_DIR=" + tree.runtime_dir().string());
  env_text.push_back("XDG_DATA_HOME=" + tree.data_dir().string());
  env_text.push_back("DISPLAY=" + display.name());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string program = QQO_CLIENT_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, tree.dir().c_str());
  const std::string out = (tree.dir() / "stdout.txt").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start the client");
}

ClientProcess::~ClientProcess() {
  if (pid_ <= 0 || exit_code_) return;
  Signal(SIGTERM);
  if (!WaitExit(10s)) {
    Signal(SIGKILL);
    WaitExit(5s);
  }
}

bool ClientProcess::Running() { return !WaitExit(0ms); }

std::optional<int> ClientProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  const std::optional<int> status = WaitChildStatus(pid_, timeout);
  if (!status) return std::nullopt;
  exit_code_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status);
  return exit_code_;
}

void ClientProcess::Signal(int signal) {
  if (!exit_code_) ::kill(pid_, signal);
}

std::string ClientProcess::Log() const { return tree_.ClientLog(); }
std::string ClientProcess::Stdout() const { return ReadWholeFile(tree_.dir() / "stdout.txt"); }

bool ClientProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout,
                               size_t count) const {
  return WaitForText([this] { return Log(); }, text, timeout, count);
}

size_t ClientProcess::CountInLog(const std::string& text) const { return CountIn(Log(), text); }

unsigned long ClientProcess::Window(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (window_ == 0 && std::chrono::steady_clock::now() < deadline && Running()) {
    window_ = display_.WindowOf(pid_);
    if (window_ == 0) std::this_thread::sleep_for(100ms);
  }
  return window_;
}

void ClientProcess::Focus() {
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
  display_.Xdo({"mousemove", "--window", std::to_string(window_), std::to_string(x),
                std::to_string(y)});
  std::this_thread::sleep_for(150ms);
  display_.Xdo({"click", "1"});
}

fs::path ClientProcess::Screenshot(const std::string& name) {
  const fs::path folder = QQO_TEST_OUTPUT_DIR;
  fs::create_directories(folder);
  const fs::path png = folder / (name + ".png");
  display_.Screenshot(png);
  return png;
}
