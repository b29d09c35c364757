#pragma once
// A private X server (Xvfb) for one test, so that clients of tests running side by side never
// share a display, a keyboard focus or a window search. xdotool and screenshots use it too.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

class VirtualDisplay {
 public:
  explicit VirtualDisplay(int width = 1024, int height = 768);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // ":N"
  const std::string& name() const { return name_; }
  // The Xvfb process.
  pid_t pid() const { return pid_; }
  // How long a helper program run on the display (xdotool, import) may take before it is
  // killed and the test fails.
  static constexpr std::chrono::seconds kHelperLimit{60};

  // Runs a program with DISPLAY set to this display; returns its exit status and its standard
  // output (-1 when it could not start or ran past kHelperLimit, which also fails the test).
  int Run(const std::vector<std::string>& args, std::string* output = nullptr) const;
  // xdotool with these arguments.
  int Xdo(const std::vector<std::string>& args, std::string* output = nullptr) const;
  // The first window of a process, 0 when it has none (yet).
  unsigned long WindowOf(pid_t pid) const;
  // Binds a spare key of the display's keyboard to a keysym (a name as xdotool takes it) for
  // good. xdotool presses a keysym that no key carries through a key that it binds for the
  // moment and frees again at once: a client that reads the press late finds nothing bound.
  bool MapKeysym(const std::string& keysym) const;
  // Writes the whole screen as PNG.
  bool Screenshot(const std::filesystem::path& png) const;

 private:
  // Ends the server (SIGTERM, then SIGKILL) and reaps it.
  void Stop();

  pid_t pid_ = -1;
  std::string name_;
};
