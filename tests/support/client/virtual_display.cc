/*
 * Starts a private Xvfb tied to this process and learns its display number. Xvfb writes that
 * number to a pipe it gets as descriptor 3. All helper programs go through Run, with DISPLAY set
 * to `name_` and a time limit; Xdo, WindowOf and Screenshot are Run with fixed arguments.
 * MapKeysym talks to the display through Xlib instead. Stop, called by the destructor and by a
 * failing constructor, ends and reaps the server once.
 */
#include "tests/support/client/virtual_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/environment.h"
#include "tests/support/read_line.h"
#include "tests/support/tied_child.h"

VirtualDisplay::VirtualDisplay(int width, int height) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Tied to this process: the display ends with it however this process ends.
  const TiedChildSpec spec{
      .argv = {"Xvfb", "-displayfd", "3", "-screen", "0",
               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
               "-noreset"},
      .fds = {TiedChildSpec::Dup{fds[1], 3}, TiedChildSpec::Open{0, "/dev/null", O_RDONLY},
              TiedChildSpec::Open{1, "/dev/null", O_WRONLY},
              TiedChildSpec::Open{2, "/dev/null", O_WRONLY}}};
  const int error = SpawnTied(spec, &pid_);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(error));
  }
  // A timeout or an ended pipe both give the empty string, which is then handled as a failure.
  const std::string number = ReadLineWithin(fds[0], std::chrono::seconds(30)).value_or("");
  ::close(fds[0]);
  if (number.empty()) {
    // No destructor runs for a constructor that throws: the server is ended and reaped here.
    Stop();
    throw std::runtime_error("Xvfb gave no display number");
  }
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

void VirtualDisplay::Stop() {
  // After a failed spawn, or after an earlier Stop, there is no server, and nothing is done.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!WaitTiedChild(pid_, std::chrono::seconds(10))) {
    ::kill(pid_, SIGKILL);
    WaitTiedChild(pid_, std::chrono::seconds(10));
  }
  // Cleared, so the destructor's Stop after a constructor's Stop does nothing.
  pid_ = -1;
}

int VirtualDisplay::Run(const std::vector<std::string>& args, std::string* output) const {
  const std::vector<std::string> env = EnvironmentWith({"DISPLAY=" + name_});
  // A helper that waits for something that never comes (xdotool --sync, a display that hangs)
  // is ended at the limit, and that is a failure of the test.
  const TiedRun run =
      RunTied({.argv = args, .env = env, .fds = {TiedChildSpec::Open{0, "/dev/null", O_RDONLY}}},
              kHelperLimit, true);
  if (run.timed_out) {
    std::string command;
    // Joins the arguments with single blanks for the message: {"xdotool", "key", "a"} gives
    // "xdotool key a".
    for (const auto& a : args) command += (command.empty() ? "" : " ") + a;
    ADD_FAILURE() << "\"" << command << "\" ran past its limit of " << kHelperLimit.count()
                  << " s on " << name_ << " and was killed";
  }
  // The output is written only when the program produced a status.
  if (!run.status) return -1;
  if (output) *output = run.output;
  return run.ExitCode();
}

int VirtualDisplay::Xdo(const std::vector<std::string>& args, std::string* output) const {
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return Run(all, output);
}

unsigned long VirtualDisplay::WindowOf(pid_t pid) const {
  std::string out;
  // A search with no match exits non-zero, which gives 0.
  if (Xdo({"search", "--onlyvisible", "--pid", std::to_string(pid)}, &out) != 0) return 0;
  // strtoul stops at the first newline, so with several matching windows the first listed id is
  // returned.
  return std::strtoul(out.c_str(), nullptr, 10);
}

bool VirtualDisplay::Screenshot(const std::filesystem::path& png) const {
  // The root window is the whole screen of the display.
  return Run({"import", "-window", "root", png.string()}) == 0;
}

bool VirtualDisplay::MapKeysym(const std::string& keysym) const {
  const KeySym sym = XStringToKeysym(keysym.c_str());
  if (sym == NoSymbol) return false;
  Display* display = XOpenDisplay(name_.c_str());
  if (display == nullptr) return false;
  int first = 0, last = 0, per_code = 0;
  XDisplayKeycodes(display, &first, &last);
  // The mapping is one array with `per_code` symbols for each keycode from `first` to `last`. The
  // row of keycode c starts at (c - first) * per_code.
  KeySym* map = XGetKeyboardMapping(display, first, last - first + 1, &per_code);
  bool mapped = false;
  // The highest keycode that carries no symbol at all takes the new one.
  for (int code = last; code >= first && !mapped && map != nullptr; --code) {
    const KeySym* syms = map + (code - first) * per_code;
    bool spare = true;
    for (int i = 0; i < per_code; ++i) spare = spare && syms[i] == NoSymbol;
    if (!spare) continue;
    // The same keysym goes in both the plain and the shifted slot, so the key gives it with or
    // without Shift.
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(display, code, 2, both, 1);
    mapped = true;
  }
  if (map != nullptr) XFree(map);
  // Waits until the server has applied the change, so a press sent right after this returns finds
  // the key bound.
  XSync(display, False);
  XCloseDisplay(display);
  return mapped;
}
