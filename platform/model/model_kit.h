#pragma once
// The kit's model operations by handle: loading (from a memory image with file callbacks, or
// from a path; synchronously or in the background), duplicating, placing, animating with
// attached motions and blend rates, materials' outlines, frames, and collision queries. A
// handle is a positive integer; -1 means failure. Every operation may be called from any thread;
// each model's state is guarded on its own. Drawing (GL) reads a model through GetModelDrawState.
//
// World conventions: left-handed, +Y up; a model rotated by yaw a about Y faces
// (-sin a, 0, -cos a). Animation time is in frames of 30 per second.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "platform/model/collision_mesh.h"
#include "platform/model/model_data.h"
#include "platform/model/motion.h"

namespace platform {

// The file-read callbacks of a load from memory. read gets the name of a file that the model
// needs (a texture, or a numbered motion "<base>000L.vmd" / "<base>000.vmd") and returns 0 with
// a buffer and its size, or -1 when there is no such file; every buffer it handed out goes back
// through release. A buffer larger than kMaxResourceFileSize (model_file.h) counts as no file.
// Motions are asked for before textures (see model_file.h).
using ModelReadCallback = int (*)(const wchar_t* file_name, void** buffer, int* size, void* user);
using ModelReleaseCallback = int (*)(void* buffer, void* user);

// Loads a model from its file image. While asynchronous loading is on, the load runs on the
// kit's loading thread: the handle comes back at once, IsModelLoading tells when it is done,
// the callbacks run on that thread, and the image must stay valid until then. The model is at
// the origin, unrotated, at scale 1. -1 on failure (GetLastModelError says why).
int LoadModelFromMemory(const void* image, size_t size, ModelReadCallback read,
                        ModelReleaseCallback release, void* user);
// Loads a model file: textures beside it or in ./resources/textures, motions beside it by
// numbered names after its stem.
int LoadModelFromFile(const std::wstring& path);
// The process-wide switch for loads that start while it is on.
void SetBackgroundModelLoading(bool on);
bool GetBackgroundModelLoading();
// True while the handle's asynchronous load runs. A load that failed leaves a dead handle.
bool IsModelLoading(int model);
// Waits for the handle's asynchronous load; true when it stands loaded.
bool WaitModelLoaded(int model);
// A new handle sharing the loaded data, with its own placement, animation, materials and no
// collision set up; animation names are copied. -1 while the model still loads.
int DuplicateModel(int model);
int DeleteModel(int model);
// Why the last synchronous load on the calling thread failed, empty after a success.
std::string GetLastModelError();
// Why the handle's (asynchronous) load failed, empty while it loads or once it stands loaded.
std::string GetModelLoadError(int model);

std::shared_ptr<const ModelData> GetModelData(int model);

// Placement. Rotation is about X, then Y, then Z (radians).
int SetModelPosition(int model, const glm::vec3& position);
glm::vec3 GetModelPosition(int model);
int SetModelRotation(int model, const glm::vec3& rotation);
glm::vec3 GetModelRotation(int model);
int SetModelScale(int model, const glm::vec3& scale);
glm::vec3 GetModelScale(int model);
glm::mat4 GetModelMatrix(int model);

// Animations: the motions that came with the model, by number.
int GetMotionCount(int model);
int FindMotion(int model, const std::wstring& name);  // -1 when none has that name
int SetMotionName(int model, int anim, const std::wstring& name);
// One more animation that plays the same motion as `anim` (shared, not copied) under another
// name; its number, or -1 on failure.
int ShareMotion(int model, int anim, const std::wstring& name);
std::wstring GetMotionName(int model, int anim);
float GetMotionLength(int model, int anim);  // -1 on failure
// Attachments: a motion playing on the model at its own time and blend rate (rate 1 and time
// 0 when attached).
int AttachMotion(int model, int anim);  // attachment number, -1 on failure
int DetachMotion(int model, int attach);
int SetAttachedMotionTime(int model, int attach, float frames);
float GetAttachedMotionTime(int model, int attach);
float GetAttachedMotionLength(int model, int attach);
int SetAttachedMotionRate(int model, int attach, float rate);
float GetAttachedMotionRate(int model, int attach);

// Materials' outlines.
int GetMaterialCount(int model);
float GetMaterialOutlineWidth(int model, int material);
int SetMaterialOutlineWidth(int model, int material, float width);
float GetMaterialOutlineDotWidth(int model, int material);
int SetMaterialOutlineDotWidth(int model, int material, float width);

// Textures and frames.
int GetTextureCount(int model);
std::wstring GetTextureFileName(int model, int texture);
int GetFrameCount(int model);
std::wstring GetFrameName(int model, int frame);
int GetFrameParent(int model, int frame);  // -1 for a root, -2 on failure
// The frame's position in the world, in the current pose and placement.
glm::vec3 GetFramePosition(int model, int frame);
// The frame's transform relative to its parent in the current pose (translation in m[3]).
glm::mat4 GetFrameLocalMatrix(int model, int frame);

// Collision of the whole model, set up at its current placement and scale, in bind pose.
int BuildModelCollision(int model, int div_x, int div_y, int div_z);
int ReleaseModelCollision(int model);
// Nothing hits a model without collision set up.
LineHit QueryModelSegment(int model, const glm::vec3& start, const glm::vec3& end);
std::vector<CollisionPolygon> QueryModelCapsule(int model, const glm::vec3& a,
                                                    const glm::vec3& b, float radius);

// What drawing needs of a model, taken in one go.
struct ModelMaterialState {
  float outline_width = 0.0f;
  float outline_dot_width = 0.0f;
};
struct ModelDrawState {
  std::shared_ptr<const ModelData> data;
  glm::mat4 world{1.0f};                // placement
  std::vector<glm::mat4> skinning;      // per frame, model space
  std::vector<ModelMaterialState> materials;
};
// False for a dead handle or one still loading.
bool GetModelDrawState(int model, ModelDrawState& out);

}  // namespace platform
