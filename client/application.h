#pragma once
// The client program: start-up (banner, window and graphics settings, the local server, the
// font, the first screen), the frame loop that drives the current screen, and the shutdown in
// order. Main thread.
#include <memory>

#include "client/scene/base.h"
#include "platform/instance_lock.h"

class LocalServerHandle;

class Application {
 public:
  static constexpr const char* kBanner = "Quoril Quoril Online 0.3.5 Build 78";
  static constexpr const char* kFontPath = "resources/fonts/umeplus-p-gothic.ttf";
  // The per-user lock that refuses a second start.
  static constexpr const char* kInstanceLockName = "QQO_CLIENT";

  Application();
  ~Application();

  // Start-up, frame loop, shutdown. 0 after a normal end; -1 when the window cannot be made
  // (a second start included); 1 when start-up or the frame loop failed.
  int Run();

 private:
  int Init();
  void LoadFont();
  void SetFirstScene();
  void MainLoop();

  platform::InstanceLock instance_lock_;
  std::shared_ptr<scene::Base> current_scene_;
};
