#pragma once
// The loading screen, the first screen of the run. It makes the manager accessor and the three
// managers that live for the whole run, runs the start-up work on a loader thread while it
// shows a small animation, and leads to the title screen once the work is done and more than
// 30 frames have passed. Main thread, but for LoadStartupData (the loader thread).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/scene/base.h"
#include "client/ui/image_handle.h"

class ManagerAccessor;
class ConfigManager;
class CardManager;
class AccountManager;

namespace scene {

class Init : public Base {
 public:
  Init();
  // Joins the loader thread if End did not (a screen released after a failure).
  ~Init() override;

  void Begin() override;
  void Update() override;
  void Draw() override;
  void End() override;
  std::shared_ptr<Base> NextScene() override;

  // The loader thread's body: every start-up step in order. A step that throws is logged and
  // the next one runs; the loaded flag is set at the end in any case.
  void LoadStartupData();

  bool loaded() const { return loaded_.load(std::memory_order_acquire); }
  int32_t counter() const { return counter_; }
  const std::shared_ptr<ManagerAccessor>& accessor() const { return accessor_; }

  // The animation piece shown at a frame count.
  static int PieceAt(int32_t counter) { return (counter / 20) % 5; }

 private:
  using Step = std::pair<const char*, std::function<void()>>;
  std::vector<Step> StartupSteps();

  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<ConfigManager> config_manager_;
  std::shared_ptr<CardManager> card_manager_;
  std::shared_ptr<AccountManager> account_manager_;
  int32_t counter_ = 0;
  std::thread loader_;
  std::vector<std::shared_ptr<ImageHandle>> loading_images_;
  std::atomic<bool> loaded_{false};
};

}  // namespace scene
