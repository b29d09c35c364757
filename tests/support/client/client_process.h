#pragma once
// The real client program, run for one test from a runnable tree of its own: a fresh folder
// with a copy of the resources, the server program under ./server with its own config.json, the
// client's config.json on free ports, private runtime and data folders (so presence objects,
// instance locks and the per-user secret key of other tests are never seen), its own X display.
// The test process becomes the subreaper of what it starts: a local server whose client died is
// reparented to it, and each ClientProcess ends and reaps its client's server.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/client/png_pixels.h"
#include "tests/support/client/virtual_display.h"
#include "tests/support/process_state.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

// The client's config.json sends it to its local server, whose own config.json names the
// tree's port; the UDP port is the tree's other one.
class ClientTree {
 public:
  ClientTree();

  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::filesystem::path& runtime_dir() const { return runtime_.path(); }
  const std::filesystem::path& data_dir() const { return data_.path(); }
  uint16_t port() const { return port_; }
  uint16_t udp_port() const { return udp_port_; }
  // Rewrites the client's config.json for another server port.
  void WriteConfig(const std::string& text);
  // A config.json that sends the client to the server on that port (its UDP port its own).
  void UseServer(uint16_t port);
  // The port the client's config.json sends it to: its local server's unless UseServer named
  // another one.
  uint16_t server_port() const { return server_port_; }

  std::string ClientLog() const;
  std::string ServerLog() const;
  bool WaitForServerLog(const std::string& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // Writes a card of one script, ./cards/<folder>/main.js.
  void AddCard(const std::string& folder, const std::string& script);
  // Replaces every `from` in the info.json of the local server's stage (a test failure when
  // there is none) and returns the new text.
  std::string EditStageInfo(const std::string& from, const std::string& to);

 private:
  TempDir dir_{"client"};
  TempDir runtime_{"runtime"};
  TempDir data_{"data"};
  uint16_t port_ = 0;
  uint16_t udp_port_ = 0;
  uint16_t server_port_ = 0;
};

class ClientProcess {
 public:
  ClientProcess(ClientTree& tree, VirtualDisplay& display);
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The client's local server (its child process of the server program), waited for; -1 when
  // none appeared within the time. Found once and kept.
  pid_t LocalServerPid(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool Running();
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  void Signal(int signal);
  // Waits until the server the client is sent to listens (its local server makes its key pair
  // first, which takes seconds on a loaded machine).
  bool WaitForServerListening(std::chrono::milliseconds timeout);

  // The client's log (every log file under ./log together, oldest first).
  std::string Log() const;
  std::string Stdout() const;
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20),
                  size_t count = 1) const;
  bool WaitForStdout(const std::string& text, std::chrono::milliseconds timeout,
                     size_t count = 1) const;
  size_t CountInLog(const std::string& text) const;

  // The client's window, waiting for it to appear (0 when it did not).
  unsigned long Window(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Real input through xdotool into the client's window.
  void Focus();
  void Key(const std::string& key);
  void Type(const std::string& text);
  void ClickAt(int x, int y);
  // A screenshot of the display, saved for looking at under the test output folder too.
  std::filesystem::path Screenshot(const std::string& name);
  // A screenshot of the client's window alone (window coordinates), saved under the test
  // output folder as well; an empty image when none could be taken.
  PngPixels WindowShot(const std::string& name);
  // The same shot, kept only in the client's own tree: for waiting on what the window shows.
  PngPixels CurrentWindow();

 private:
  ClientTree& tree_;
  VirtualDisplay& display_;
  // Once the client has ended: makes sure its local server ends too (it gets the time the
  // server's watch needs, then SIGKILL) and reaps it when it became this process's child.
  void ReapLocalServer();

  pid_t pid_ = -1;
  pid_t server_pid_ = -1;
  std::optional<int> exit_code_;
  unsigned long window_ = 0;
};

// The resident memory of a process in KiB, 0 when it cannot be read.
size_t ResidentKiB(pid_t pid);
// The most resident memory the process has had so far, in KiB; 0 when it cannot be read.
size_t PeakResidentKiB(pid_t pid);
// Room that a bound on a client's resident growth leaves for AddressSanitizer, which keeps freed
// memory in quarantine (256 MiB by default) when the tests and the programs run under it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kSanitizerQuarantineKiB = 256 * 1024;
#else
inline constexpr size_t kSanitizerQuarantineKiB = 0;
#endif
// Waits until `read()` holds `text` `count` times.
bool WaitForText(const std::function<std::string()>& read, const std::string& text,
                 std::chrono::milliseconds timeout, size_t count = 1);

// Waits for the title screen and its window until the window shows the title's host field and
// connect button; false when they did not come within the time.
bool ReachTitle(ClientProcess& client, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// ReachTitle, then Return (the connect button has the keyboard) and WaitForWorldFrame; false
// when a screen did not come within the time.
bool EnterWorld(ClientProcess& client, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Waits for the world screen until its first frame shows in the default window (the mini
// map's status line); false when it did not come within the time.
bool WaitForWorldFrame(ClientProcess& client,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Waits until the client's window holds still: three shots in a row, half a second apart, in
// each of which fewer than one pixel in a hundred changed clearly from the one before (what
// was loading has been drawn, the camera has settled); false when the time ran out first.
bool WaitForStillWindow(ClientProcess& client, std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Waits until a shot of the client's window `shows` what the caller waits for; false when the
// time ran out first.
bool WaitForWindow(ClientProcess& client, const std::function<bool(const PngPixels&)>& shows,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

// What a test needs for one real client: its tree, its display, and the running program once
// Start() made it.
struct ClientFixture {
  void Start() { client = std::make_unique<ClientProcess>(tree, display); }
  ClientTree tree;
  VirtualDisplay display;
  std::unique_ptr<ClientProcess> client;
};
