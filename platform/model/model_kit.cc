/*
 * Keeps loaded models behind integer handles: a process-wide Registry maps handles to ModelEntry
 * objects, each guarded by its own mutex. StartLoad runs a load either at once or on a single
 * Loader thread, depending on the background flag, and installs the result or the error into the
 * entry. Accessors go through Locked, which holds the entry's lock for the call and treats an
 * entry that is still loading or has failed as absent. Attachment changes only mark the pose
 * dirty, and the pose is evaluated when a reader asks; collision meshes are shared immutably so
 * queries run without the entry lock.
 */
#include "platform/model/model_kit.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>

#include "common/logger.h"
#include "common/unicode.h"
#include "platform/model/byte_reader.h"
#include "platform/model/model_file.h"
#include "platform/model/skeleton.h"

namespace platform {
namespace {

// Copies share the motion and its track matching, so ShareMotion and DuplicateModel neither parse
// nor match again.
struct AnimSlot {
  std::string name;  // UTF-8
  std::shared_ptr<const Motion> motion;
  std::shared_ptr<const std::vector<int>> tracks;  // the model's frames matched to the motion
};

// Detached slots stay in the vector with used false, so attachment numbers handed out earlier keep
// their meaning.
struct Attachment {
  bool used = false;
  int anim = -1;
  float time = 0.0f;
  float rate = 1.0f;
};

struct ModelEntry {
  std::mutex mutex;
  // Atomic because IsModelLoading and WaitModelLoaded read it without the entry mutex.
  std::atomic<bool> loading{false};
  std::string error;  // why the load failed; the entry is dead then
  std::shared_ptr<const ModelData> data;
  std::vector<AnimSlot> anims;
  glm::vec3 position{0.0f};
  glm::vec3 rotation{0.0f};
  glm::vec3 scale{1.0f};
  std::vector<Attachment> attachments;
  // Per-instance outline settings, started from the file's material values; these, not the file's,
  // go to drawing.
  std::vector<ModelMaterialState> materials;
  std::shared_ptr<const CollisionMesh> collision;
  Pose pose;
  // Set by Install and attachment changes; transform changes leave it alone, since the pose is in
  // model space and Matrix is applied on top.
  bool pose_dirty = true;

  bool Ready() const { return !loading.load() && data != nullptr; }
  // Runs under the entry mutex in StartLoad's job; tracks are matched once per motion here.
  void Install(LoadedModel loaded) {
    data = std::move(loaded.data);
    anims.clear();
    for (LoadedMotion& m : loaded.motions) {
      auto tracks = std::make_shared<const std::vector<int>>(MatchTracks(*data, *m.motion));
      anims.push_back(AnimSlot{m.name, std::move(m.motion), std::move(tracks)});
    }
    materials.clear();
    for (const ModelMaterial& mat : data->materials) {
      materials.push_back(ModelMaterialState{mat.outline_width, mat.outline_dot_width});
    }
    pose_dirty = true;
  }
  // Layers follow attachment-slot order, skipping free slots: slots [A, free, B] give layers A
  // then B. Without a change since the last call, the cached pose is returned.
  const Pose& CurrentPose() {
    if (pose_dirty) {
      std::vector<MotionLayer> layers;
      for (const Attachment& a : attachments) {
        if (!a.used) continue;
        const AnimSlot& slot = anims[a.anim];
        layers.push_back(MotionLayer{slot.motion.get(), slot.tracks.get(), a.time, a.rate});
      }
      pose.Evaluate(*data, layers);
      pose_dirty = false;
    }
    return pose;
  }
  // With column vectors the factors apply right to left: a point is scaled, rotated about X, then
  // Y, then Z (radians), then moved by position.
  glm::mat4 Matrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
    m = glm::rotate(m, rotation.z, glm::vec3(0.0f, 0.0f, 1.0f));
    m = glm::rotate(m, rotation.y, glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::rotate(m, rotation.x, glm::vec3(1.0f, 0.0f, 0.0f));
    return glm::scale(m, scale);
  }
};

// Thread-local, so a failed synchronous load reports only to its calling thread; background loads
// report through the entry's error instead.
thread_local std::string last_error;

class Registry {
 public:
  static Registry& Get() {
    static Registry registry;
    return registry;
  }

  int Add(std::shared_ptr<ModelEntry> entry) {
    std::lock_guard lock(mutex_);
    // Handles count upwards from 1, so a removed handle is not reused.
    const int handle = next_++;
    entries_[handle] = std::move(entry);
    return handle;
  }
  // Hands out a shared_ptr, so an entry outlives DeleteModel for any caller or running load still
  // holding it; the registry lock is released before an entry lock is taken.
  std::shared_ptr<ModelEntry> Find(int handle) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(handle);
    return it == entries_.end() ? nullptr : it->second;
  }
  bool Remove(int handle) {
    std::lock_guard lock(mutex_);
    return entries_.erase(handle) > 0;
  }

  // Read when a load starts; switching it does not affect loads already started.
  std::atomic<bool> async{false};

 private:
  std::mutex mutex_;
  std::unordered_map<int, std::shared_ptr<ModelEntry>> entries_;
  int next_ = 1;
};

// The kit's loading thread: asynchronous loads run here one after the other.
class Loader {
 public:
  static Loader& Get() {
    static Loader loader;
    return loader;
  }
  ~Loader() {
    {
      // Run returns only when stop_ is set and the queue is empty, so jobs posted before
      // destruction still run before the join.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  void Post(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // The thread starts on the first Post, so programs that load only synchronously never create
    // it.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    jobs_.push_back(std::move(job));
    wake_.notify_all();
  }
  // Waits until no job of the queue is left or running.
  void WaitIdle(ModelEntry& entry) {
    // Returns once the entry's loading flag is false; Run takes mutex_ before signalling done_
    // after each job, so a wake after the job cleared the flag cannot be missed.
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !entry.loading.load(); });
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      // The wait also returns while jobs remain after a stop, and the loop keeps running them.
      if (jobs_.empty()) return;  // stopping, nothing left
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs without the queue lock, so Post and WaitIdle are not blocked for the length
      // of a load.
      lock.unlock();
      job();
      lock.lock();
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
  bool stop_ = false;
};

// Runs the load now or on the loading thread; the entry takes its result either way.
int StartLoad(std::function<LoadedModel()> load) {
  auto entry = std::make_shared<ModelEntry>();
  // The job holds the entry by shared_ptr, so it completes even if the handle is deleted
  // meanwhile.
  auto run = [entry, load = std::move(load)]() -> bool {
    std::string error;
    LoadedModel loaded;
    try {
      loaded = load();
    } catch (const std::exception& e) {
      error = e.what();
    }
    std::lock_guard lock(entry->mutex);
    if (error.empty()) {
      entry->Install(std::move(loaded));
    } else {
      entry->error = error.empty() ? "model load failed" : error;
      Logger::Error("model load failed: %s", EscapeLogText(entry->error));
    }
    // Cleared only after the data or error is stored and still under the entry lock, so Locked
    // never sees a half-installed entry as Ready.
    entry->loading = false;
    return error.empty();
  };
  if (Registry::Get().async) {
    // Set before the handle is registered, so no caller can lock the entry before its data is
    // installed.
    entry->loading = true;
    const int handle = Registry::Get().Add(entry);
    Loader::Get().Post([run] { run(); });
    return handle;
  }
  // A failed synchronous load is not registered: the caller gets -1 and the message in last_error.
  if (!run()) {
    last_error = entry->error;
    return -1;
  }
  last_error.clear();
  return Registry::Get().Add(entry);
}

// The entry of a loaded model, locked; empty for a dead handle or one still loading.
class Locked {
 public:
  explicit Locked(int handle) : entry_(Registry::Get().Find(handle)) {
    if (entry_) {
      lock_ = std::unique_lock(entry_->mutex);
      // Not Ready covers both a load in progress and a failed one, whose data stays null; the lock
      // is released at once.
      if (!entry_->Ready()) {
        lock_.unlock();
        entry_.reset();
      }
    }
  }
  explicit operator bool() const { return entry_ != nullptr; }
  ModelEntry* operator->() const { return entry_.get(); }
  ModelEntry& operator*() const { return *entry_; }

 private:
  std::shared_ptr<ModelEntry> entry_;
  // Held for the Locked object's lifetime, that is for the rest of the calling function.
  std::unique_lock<std::mutex> lock_;
};

bool ValidAnim(const ModelEntry& e, int anim) {
  return anim >= 0 && anim < static_cast<int>(e.anims.size());
}
Attachment* FindAttachment(ModelEntry& e, int attach) {
  if (attach < 0 || attach >= static_cast<int>(e.attachments.size())) return nullptr;
  return e.attachments[attach].used ? &e.attachments[attach] : nullptr;
}
bool ValidMaterial(const ModelEntry& e, int material) {
  return material >= 0 && material < static_cast<int>(e.materials.size());
}
bool ValidFrame(const ModelEntry& e, int frame) {
  return frame >= 0 && frame < static_cast<int>(e.data->frames.size());
}

}  // namespace

int LoadModelFromMemory(const void* image, size_t size, ModelReadCallback read,
                        ModelReleaseCallback release, void* user) {
  // A null image with size 0 passes as an empty span, which ParseModel then rejects as an unknown
  // format.
  if (!image && size > 0) {
    last_error = "no model image";
    return -1;
  }
  // The span copies no bytes, so the caller's image must stay valid until the load has run, which
  // with background loading is after this function returns.
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(image), size);
  return StartLoad([bytes, read, release, user] {
    // Capturing by reference holds because request is used only during LoadModelImage within this
    // job.
    FileRequest request = [&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
      if (!read) return std::nullopt;
      const std::wstring wide = unicode::Utf8ToUtf16(name);
      void* buffer = nullptr;
      int length = 0;
      // The callback gets the name as UTF-16; a nonzero return means the file is missing.
      if (read(wide.c_str(), &buffer, &length, user) != 0) return std::nullopt;
      std::optional<std::vector<uint8_t>> out;
      // A null buffer, a negative length or one above kMaxResourceFileSize counts as missing,
      // though a returned buffer is still released below.
      if (buffer && length >= 0 && static_cast<size_t>(length) <= kMaxResourceFileSize) {
        const auto* p = static_cast<const uint8_t*>(buffer);
        out.emplace(p, p + length);
      }
      if (buffer && release) release(buffer, user);
      return out;
    };
    // The default motion base applies, so motions are asked for as "model000L.vmd" and so on.
    return LoadModelImage(bytes, request);
  });
}

int LoadModelFromFile(const std::wstring& path) {
  const std::filesystem::path p(unicode::Utf16ToUtf8(path));
  return StartLoad([p] { return LoadModelFile(p); });
}

void SetBackgroundModelLoading(bool on) { Registry::Get().async = on; }
bool GetBackgroundModelLoading() { return Registry::Get().async; }

bool IsModelLoading(int model) {
  const auto entry = Registry::Get().Find(model);
  return entry && entry->loading.load();
}

bool WaitModelLoaded(int model) {
  const auto entry = Registry::Get().Find(model);
  if (!entry) return false;
  // A failed load returns false after the wait, since Ready needs data.
  if (entry->loading.load()) Loader::Get().WaitIdle(*entry);
  std::lock_guard lock(entry->mutex);
  return entry->Ready();
}

int DuplicateModel(int model) {
  Locked e(model);
  if (!e) return -1;
  // The copy shares the parsed data and motion slots but starts with no attachments, no collision
  // mesh and a dirty pose; outline settings come from the file, not from the source model's
  // changes.
  auto copy = std::make_shared<ModelEntry>();
  copy->data = e->data;
  copy->anims = e->anims;
  copy->position = e->position;
  copy->rotation = e->rotation;
  copy->scale = e->scale;
  copy->materials.clear();
  for (const ModelMaterial& mat : e->data->materials) {
    copy->materials.push_back(ModelMaterialState{mat.outline_width, mat.outline_dot_width});
  }
  return Registry::Get().Add(copy);
}

// A load still running finishes on the entry it holds, which is then dropped.
int DeleteModel(int model) { return Registry::Get().Remove(model) ? 0 : -1; }

std::string GetLastModelError() { return last_error; }

std::string GetModelLoadError(int model) {
  const auto entry = Registry::Get().Find(model);
  if (!entry) return "no such model";
  // Locks directly rather than through Locked, since a failed entry is never Ready; the result is
  // empty while loading or after a successful load.
  std::lock_guard lock(entry->mutex);
  return entry->error;
}

std::shared_ptr<const ModelData> GetModelData(int model) {
  Locked e(model);
  return e ? e->data : nullptr;
}

int SetModelPosition(int model, const glm::vec3& position) {
  Locked e(model);
  if (!e) return -1;
  e->position = position;
  return 0;
}
glm::vec3 GetModelPosition(int model) {
  Locked e(model);
  return e ? e->position : glm::vec3(0.0f);
}
int SetModelRotation(int model, const glm::vec3& rotation) {
  Locked e(model);
  if (!e) return -1;
  e->rotation = rotation;
  return 0;
}
glm::vec3 GetModelRotation(int model) {
  Locked e(model);
  return e ? e->rotation : glm::vec3(0.0f);
}
int SetModelScale(int model, const glm::vec3& scale) {
  Locked e(model);
  if (!e) return -1;
  e->scale = scale;
  return 0;
}
glm::vec3 GetModelScale(int model) {
  Locked e(model);
  return e ? e->scale : glm::vec3(0.0f);
}
glm::mat4 GetModelMatrix(int model) {
  Locked e(model);
  return e ? e->Matrix() : glm::mat4(1.0f);
}

int GetMotionCount(int model) {
  Locked e(model);
  return e ? static_cast<int>(e->anims.size()) : -1;
}
int FindMotion(int model, const std::wstring& name) {
  Locked e(model);
  if (!e) return -1;
  const std::string utf8 = unicode::Utf16ToUtf8(name);
  for (size_t i = 0; i < e->anims.size(); ++i) {
    // Slots with empty names never match, and the first matching slot wins.
    if (!e->anims[i].name.empty() && e->anims[i].name == utf8) return static_cast<int>(i);
  }
  return -1;
}
int SetMotionName(int model, int anim, const std::wstring& name) {
  Locked e(model);
  if (!e || !ValidAnim(*e, anim)) return -1;
  e->anims[anim].name = unicode::Utf16ToUtf8(name);
  return 0;
}
int ShareMotion(int model, int anim, const std::wstring& name) {
  Locked e(model);
  if (!e || !ValidAnim(*e, anim)) return -1;
  // The appended slot shares the motion and its track matching under the new name; its index is
  // returned.
  AnimSlot slot = e->anims[anim];
  slot.name = unicode::Utf16ToUtf8(name);
  e->anims.push_back(std::move(slot));
  return static_cast<int>(e->anims.size() - 1);
}
std::wstring GetMotionName(int model, int anim) {
  Locked e(model);
  if (!e || !ValidAnim(*e, anim)) return {};
  return unicode::Utf8ToUtf16(e->anims[anim].name);
}
float GetMotionLength(int model, int anim) {
  Locked e(model);
  if (!e || !ValidAnim(*e, anim)) return -1.0f;
  return e->anims[anim].motion->total_frames;
}

int AttachMotion(int model, int anim) {
  Locked e(model);
  if (!e || !ValidAnim(*e, anim)) return -1;
  // Reuses the first free slot, so slots [used, free, used] give 1; with none free a slot is
  // appended. A new attachment starts at time 0 and rate 1.
  size_t slot = 0;
  while (slot < e->attachments.size() && e->attachments[slot].used) ++slot;
  if (slot == e->attachments.size()) e->attachments.emplace_back();
  e->attachments[slot] = Attachment{true, anim, 0.0f, 1.0f};
  e->pose_dirty = true;
  return static_cast<int>(slot);
}
int DetachMotion(int model, int attach) {
  Locked e(model);
  if (!e) return -1;
  Attachment* a = FindAttachment(*e, attach);
  if (!a) return -1;
  *a = Attachment{};
  e->pose_dirty = true;
  return 0;
}
int SetAttachedMotionTime(int model, int attach, float frames) {
  Locked e(model);
  if (!e) return -1;
  Attachment* a = FindAttachment(*e, attach);
  if (!a) return -1;
  a->time = frames;
  e->pose_dirty = true;
  return 0;
}
float GetAttachedMotionTime(int model, int attach) {
  Locked e(model);
  if (!e) return -1.0f;
  const Attachment* a = FindAttachment(*e, attach);
  return a ? a->time : -1.0f;
}
float GetAttachedMotionLength(int model, int attach) {
  Locked e(model);
  if (!e) return -1.0f;
  const Attachment* a = FindAttachment(*e, attach);
  return a ? e->anims[a->anim].motion->total_frames : -1.0f;
}
int SetAttachedMotionRate(int model, int attach, float rate) {
  Locked e(model);
  if (!e) return -1;
  Attachment* a = FindAttachment(*e, attach);
  if (!a) return -1;
  a->rate = rate;
  e->pose_dirty = true;
  return 0;
}
float GetAttachedMotionRate(int model, int attach) {
  Locked e(model);
  if (!e) return -1.0f;
  const Attachment* a = FindAttachment(*e, attach);
  return a ? a->rate : -1.0f;
}

int GetMaterialCount(int model) {
  Locked e(model);
  return e ? static_cast<int>(e->materials.size()) : -1;
}
float GetMaterialOutlineWidth(int model, int material) {
  Locked e(model);
  return e && ValidMaterial(*e, material) ? e->materials[material].outline_width : -1.0f;
}
int SetMaterialOutlineWidth(int model, int material, float width) {
  Locked e(model);
  if (!e || !ValidMaterial(*e, material)) return -1;
  e->materials[material].outline_width = width;
  return 0;
}
float GetMaterialOutlineDotWidth(int model, int material) {
  Locked e(model);
  return e && ValidMaterial(*e, material) ? e->materials[material].outline_dot_width : -1.0f;
}
int SetMaterialOutlineDotWidth(int model, int material, float width) {
  Locked e(model);
  if (!e || !ValidMaterial(*e, material)) return -1;
  e->materials[material].outline_dot_width = width;
  return 0;
}

int GetTextureCount(int model) {
  Locked e(model);
  return e ? static_cast<int>(e->data->textures.size()) : -1;
}
std::wstring GetTextureFileName(int model, int texture) {
  Locked e(model);
  if (!e || texture < 0 || texture >= static_cast<int>(e->data->textures.size())) return {};
  return unicode::Utf8ToUtf16(e->data->textures[texture].file_name);
}
int GetFrameCount(int model) {
  Locked e(model);
  return e ? static_cast<int>(e->data->frames.size()) : -1;
}
std::wstring GetFrameName(int model, int frame) {
  Locked e(model);
  if (!e || !ValidFrame(*e, frame)) return {};
  return unicode::Utf8ToUtf16(e->data->frames[frame].name);
}
int GetFrameParent(int model, int frame) {
  Locked e(model);
  // -2 marks an invalid frame because -1 already means a root frame.
  if (!e || !ValidFrame(*e, frame)) return -2;
  return e->data->frames[frame].parent;
}
glm::vec3 GetFramePosition(int model, int frame) {
  Locked e(model);
  if (!e || !ValidFrame(*e, frame)) return glm::vec3(0.0f);
  // Column 3 of the frame's world matrix is its model-space position; the model matrix takes it to
  // world space.
  const glm::mat4& world = e->CurrentPose().world()[frame];
  return glm::vec3(e->Matrix() * world[3]);
}
glm::mat4 GetFrameLocalMatrix(int model, int frame) {
  Locked e(model);
  if (!e || !ValidFrame(*e, frame)) return glm::mat4(1.0f);
  // No model matrix is applied: the local matrix is relative to the frame's parent.
  return e->CurrentPose().local()[frame];
}

int BuildModelCollision(int model, int div_x, int div_y, int div_z) {
  Locked e(model);
  if (!e) return -1;
  // The model matrix at this moment is built into the mesh; later position, rotation or scale
  // changes reach queries only after a rebuild.
  e->collision = std::make_shared<const CollisionMesh>(
      CollisionMesh::FromModel(*e->data, e->Matrix(), glm::ivec3(div_x, div_y, div_z)));
  return 0;
}
int ReleaseModelCollision(int model) {
  Locked e(model);
  // Also -1 when no mesh was built.
  if (!e || !e->collision) return -1;
  e->collision.reset();
  return 0;
}

namespace {
// The shared_ptr is taken under the lock and kept after the lock is released.
std::shared_ptr<const CollisionMesh> CollisionOf(int model) {
  Locked e(model);
  return e ? e->collision : nullptr;
}
}  // namespace

LineHit QueryModelSegment(int model, const glm::vec3& start, const glm::vec3& end) {
  // The query runs without the model's lock: the mesh is immutable and shared.
  const auto mesh = CollisionOf(model);
  return mesh ? mesh->Line(start, end) : LineHit{};
}
std::vector<CollisionPolygon> QueryModelCapsule(int model, const glm::vec3& a,
                                                    const glm::vec3& b, float radius) {
  const auto mesh = CollisionOf(model);
  return mesh ? mesh->Capsule(a, b, radius) : std::vector<CollisionPolygon>{};
}

bool GetModelDrawState(int model, ModelDrawState& out) {
  Locked e(model);
  if (!e) return false;
  out.data = e->data;
  out.world = e->Matrix();
  // Reading the skinning first evaluates the pose if an attachment changed since the last read.
  out.skinning = e->CurrentPose().skinning();
  out.materials = e->materials;
  return true;
}

}  // namespace platform
