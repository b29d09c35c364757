#pragma once
// The process-wide loader that turns model names into kit models with their motions attached
// and named after the keys of `character.motions`. Each model file is read and loaded once per
// run (the original stays in loaded_ for the whole run); every user gets a kit duplicate of it
// through a ModelHandle, which deletes that duplicate when its last copy goes.
//
// A motion file that several entries of `character.motions` name is read and decoded once: its
// animation gets each entry's name (platform::ShareMotion).
//
// Background loads: the loader remembers them and names their motions as soon as the kit
// reports them loaded, at the next LoadByName, Duplicate, FinishLoad or NameLoadedMotions
// (which a frame loop may call once per frame). A synchronous load of a model that still loads
// in the background waits for that load.
//
// Threads: the main thread and script worker threads; every operation holds the model-database
// lock (ModelDatabase::GetLock). The kit's read and release callbacks run on the kit's loading
// thread during a background load and take no lock: they touch only their load's ReadFuncData
// and the file system.
#include <map>
#include <string>
#include <vector>

#include "client/world/model_handle.h"
#include "platform/model/byte_reader.h"
#include "platform/model/model_file.h"

// What a model is loaded for. Only a character falls back to the default model when its name
// leads to no model file; a missing stage or skydome stays missing.
enum class ModelRole { kCharacter, kStage, kSkydome };

class ModelLoader {
 public:
  // Taken in place of a character name that leads to no model file.
  static constexpr wchar_t kDefaultModelName[] = L"char:アンノウン:ささめ(ほしかげ)式";
  // The largest file that the loader reads and hands to the kit for a load (motions,
  // textures): the kit's own cap for them, so that the kit never drops a file that the loader
  // counted as read (a dropped motion would shift the names of every later one).
  static constexpr long long kMaxFileSize = static_cast<long long>(platform::kMaxResourceFileSize);
  // The largest model file itself: the kit's cap for a model image.
  static constexpr long long kMaxModelFileSize = static_cast<long long>(platform::kMaxModelFileSize);
  // The most bytes of motion files that one model may take (each file once, however many
  // entries name it): two of the largest files the kit reads, where a model's own motions are a
  // few hundred kilobytes. A model past it is refused with an error line.
  static constexpr long long kMaxMotionBytes = 2 * kMaxFileSize;
  // The most pixels that the pictures of one model may hold (each file once), as their headers
  // declare them: twice the largest one picture may have (8192 x 8192), 512 MiB decoded, where
  // a model's own pictures are a few million pixels. A model past it is refused with an error
  // line.
  static constexpr long long kMaxTexturePixels = 2LL * 8192 * 8192;

  static ModelLoader& Instance();

  // The model that a name resolves to, as a record of its own; the empty record (handle -1)
  // when there is none. async: a first load runs in the kit's background loader and the record
  // comes back with IsAsync set while it runs.
  ModelHandle LoadByName(const std::wstring& name, bool async, ModelRole role);

  // Names the motions of background loads that the kit has finished since the last call.
  void NameLoadedMotions();

  // A record for one more user of the model: a kit duplicate of its own (with the motion names
  // of a background load that has just ended), or, while the kit still loads the handle, the
  // same handle with IsAsync set.
  ModelHandle Duplicate(const ModelHandle& model);
  // For a record made during a background load: once the kit reports the load done, names the
  // model's motions and gives the record a kit duplicate of its own (handle -1 when the load
  // failed); IsAsync is false afterwards. False while the kit still loads; true at once for a
  // record that is not async.
  bool FinishLoad(ModelHandle& model);
  // Tests only: Duplicate calls the hook (null: none) with the model-database lock held, right
  // before it asks the kit whether the model still loads.
  static void SetBeforeLoadingCheckForTest(void (*hook)());

  // The outline scale of the client's config.json (`edge_size`, default 1.0).
  static void SetEdgeSize(float edge_size);
  static float GetEdgeSize();

  // Names animation 0, 1, ... of the model after the keys of the motion entries that were read,
  // in order.
  static void NameMotions(const ReadFuncData& request, int handle);
  // Multiplies the outline width and outline dot width of every material by the edge size.
  static void ScaleEdges(int handle);

  // The kit's file-read callback: a request for a name ending in ".vmd" is served with the next
  // readable motion entry (entries that cannot be read are marked missing and skipped); every
  // other name is looked for in the model's folder, then in ./resources/textures (motion
  // entries in ./resources/motions). 0 with a new buffer, or -1.
  static int OnReadRequest(const wchar_t* file_name, void** buffer, int* size, void* request);
  // The kit's release callback: frees a buffer of OnReadRequest or ReadFile. Returns 0.
  static int OnReleaseFile(void* buffer, void* request);
  // Reads a whole regular file of at most `max_bytes` bytes into a new buffer (freed with
  // OnReleaseFile). 0 on success, -1 (no buffer) otherwise.
  static int ReadFile(const std::wstring& path, void** buffer, int* size,
                      long long max_bytes = kMaxFileSize);

  ModelLoader(const ModelLoader&) = delete;
  ModelLoader& operator=(const ModelLoader&) = delete;

 private:
  ModelLoader() = default;
  ~ModelLoader() = default;

  // A load whose files went past the model's bounds: logs it and deletes the kit model; false
  // for a load within them.
  static bool RefuseIfPastBounds(const ReadFuncData& request, int handle, const std::wstring& path);
  // The info tree and model file path that a name leads to; false when none.
  bool Find(const std::wstring& name, boost::property_tree::ptree& info, std::wstring& path);
  ModelHandle LoadOnce(const boost::property_tree::ptree& info, const std::wstring& path,
                       bool async);

  // The first load of each model file (path, UTF-16).
  std::map<std::wstring, ModelHandle> loaded_;
  // Paths of first loads still running in the background, whose motions are not named yet.
  std::vector<std::wstring> pending_;
};
