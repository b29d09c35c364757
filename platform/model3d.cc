#include "platform/model3d.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/model/model_kit.h"
#include "platform/model_gpu.h"

namespace platform {
namespace {

// Decodes the textures of models that load in the background, once the kit has them, on a
// thread of its own: the waiting happens here, never on the main thread.
class TexturePreparer {
 public:
  static TexturePreparer& Get() {
    static TexturePreparer preparer;
    return preparer;
  }
  ~TexturePreparer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Queue(int model) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    pending_.insert(model);
    queue_.push_back(model);
    wake_.notify_all();
  }
  bool Pending(int model) {
    std::lock_guard lock(mutex_);
    return pending_.count(model) > 0;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      const int model = queue_.front();
      queue_.pop_front();
      lock.unlock();
      if (kit::WaitModelLoaded(model)) ModelGpuCache::Instance().PrepareTextures(kit::GetModelData(model));
      lock.lock();
      pending_.erase(model);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> queue_;
  std::set<int> pending_;
  std::thread thread_;
  bool stop_ = false;
};

// After a load call: a finished model gets its textures decoded on this thread, a background
// one on the preparer's.
int AfterLoad(int model) {
  if (model == -1) return -1;
  if (kit::IsModelLoading(model)) {
    TexturePreparer::Get().Queue(model);
  } else {
    ModelGpuCache::Instance().PrepareTextures(kit::GetModelData(model));
  }
  return model;
}

}  // namespace

int LoadModelFromImage(const void* image, size_t size, ModelFileRead read,
                       ModelFileRelease release, void* user) {
  return AfterLoad(kit::LoadModelFromMemory(image, size, read, release, user));
}

int LoadModelFromPath(const std::wstring& path) {
  return AfterLoad(kit::LoadModelFromFile(path));
}

void SetAsyncModelLoading(bool on) { kit::SetAsyncModelLoad(on); }
bool GetAsyncModelLoading() { return kit::GetAsyncModelLoad(); }

bool IsModelLoading(int model) {
  return kit::IsModelLoading(model) || TexturePreparer::Get().Pending(model);
}

std::string GetModelLoadError(int model) {
  return model == -1 ? kit::GetLastModelError() : kit::GetModelLoadError(model);
}

int DuplicateModel(int model) { return kit::DuplicateModel(model); }
int ReleaseModel(int model) { return kit::DeleteModel(model); }

int SetModelScale(int model, const glm::vec3& scale) { return kit::SetModelScale(model, scale); }
glm::vec3 GetModelScale(int model) { return kit::GetModelScale(model); }
int SetModelPosition(int model, const glm::vec3& position) {
  return kit::SetModelPosition(model, position);
}
glm::vec3 GetModelPosition(int model) { return kit::GetModelPosition(model); }
int SetModelRotation(int model, const glm::vec3& rotation) {
  return kit::SetModelRotation(model, rotation);
}
glm::vec3 GetModelRotation(int model) { return kit::GetModelRotation(model); }

int GetMaterialCount(int model) { return kit::GetMaterialCount(model); }
float GetOutlineWidth(int model, int material) {
  return kit::GetMaterialOutlineWidth(model, material);
}
int SetOutlineWidth(int model, int material, float width) {
  return kit::SetMaterialOutlineWidth(model, material, width);
}
float GetOutlineDotWidth(int model, int material) {
  return kit::GetMaterialOutlineDotWidth(model, material);
}
int SetOutlineDotWidth(int model, int material, float width) {
  return kit::SetMaterialOutlineDotWidth(model, material, width);
}

int GetModelTextureCount(int model) { return kit::GetTextureCount(model); }
std::wstring GetModelTextureName(int model, int texture) {
  return kit::GetTextureFileName(model, texture);
}

}  // namespace platform
