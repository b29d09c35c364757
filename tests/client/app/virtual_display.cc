/*
 * Starts an Xvfb server that chooses its own display number and reports it back through a pipe,
 * and keeps ":<number>" as the display's name. Run starts another program with DISPLAY set to that
 * name, captures its standard output and waits for it; Xdo and Screenshot go through Run with
 * xdotool and import. MapKeysym talks to the display directly through Xlib to bind a keysym to a
 * keycode that has none. The destructor sends SIGTERM to Xvfb and reaps it.
 */
#include "tests/client/app/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// The pointers point into `texts`, so they are valid only while `texts` lives unchanged; the
// trailing null ends the list as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // With -displayfd 3, Xvfb writes the display number it picked, then a newline, to descriptor 3,
  // which the dup2 below makes the pipe's write end.
  std::vector<std::string> args = {"Xvfb",       "-displayfd", "3",
                                   "-screen",    "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
                                   "-nolisten",  "tcp",        "-noreset"};
  auto argv = Pointers(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int error = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start Xvfb");
  }
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Reads one byte at a time until a newline, the end of the pipe, a failed read or 30 s; for
  // example "99\n" gives the name ":99". POLLHUP is accepted so that an Xvfb that died ends the
  // loop through a failed read.
  while (std::chrono::steady_clock::now() < deadline && ::poll(&wait, 1, 1000) >= 0) {
    char c = 0;
    if ((wait.revents & (POLLIN | POLLHUP)) == 0) continue;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb gave no display number");
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

int VirtualDisplay::Run(const std::vector<std::string>& args_in, std::string* output) const {
  std::vector<std::string> args = args_in;
  auto argv = Pointers(args);
  std::vector<std::string> env;
  // Every DISPLAY entry is dropped and one for this display is appended, so the child sees only
  // this display.
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("DISPLAY=")) env.emplace_back(*e);
  }
  env.push_back("DISPLAY=" + name_);
  auto envp = Pointers(env);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output is captured; standard error stays the caller's.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string text;
  // The read ends once every write end is closed, normally at the child's exit; the parent closed
  // its own copy above so that this end can come.
  if (error == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (error != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (output) *output = text;
  // A failed spawn and a death by signal both give -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int VirtualDisplay::Xdo(const std::vector<std::string>& args, std::string* output) const {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return Run(all, output);
}

unsigned long VirtualDisplay::WindowOf(pid_t pid) const {
  std::string out;
  if (Xdo({"search", "--onlyvisible", "--pid", std::to_string(pid)}, &out) != 0) return 0;
  // strtoul stops at the first newline, so when several windows match, the first one listed is
  // taken; 0 means none was found.
  return std::strtoul(out.c_str(), nullptr, 10);
}

bool VirtualDisplay::Screenshot(const std::filesystem::path& png) const {
  return Run({"import", "-window", "root", png.string()}) == 0;
}

bool VirtualDisplay::MapKeysym(const std::string& keysym) const {
  const KeySym sym = XStringToKeysym(keysym.c_str());
  if (sym == NoSymbol) return false;
  Display* display = XOpenDisplay(name_.c_str());
  if (display == nullptr) return false;
  int first = 0, last = 0, per_code = 0;
  XDisplayKeycodes(display, &first, &last);
  KeySym* map = XGetKeyboardMapping(display, first, last - first + 1, &per_code);
  bool mapped = false;
  // The highest keycode that carries no symbol at all takes the new one.
  for (int code = last; code >= first && !mapped && map != nullptr; --code) {
    // The mapping holds per_code keysyms for each keycode, so the row of `code` starts at (code -
    // first) * per_code.
    const KeySym* syms = map + (code - first) * per_code;
    bool spare = true;
    for (int i = 0; i < per_code; ++i) spare = spare && syms[i] == NoSymbol;
    if (!spare) continue;
    KeySym both[2] = {sym, sym};
    // Puts the keysym in the keycode's first two places, plain and shifted; the XSync below makes
    // the change reach the server before the connection closes.
    XChangeKeyboardMapping(display, code, 2, both, 1);
    mapped = true;
  }
  if (map != nullptr) XFree(map);
  XSync(display, False);
  XCloseDisplay(display);
  return mapped;
}
