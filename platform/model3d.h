#pragma once
// 3D models of the kit by handle: loading (once per model file, from a memory image with file
// callbacks or from a path; in the background while asynchronous loading is on), duplicates
// for every further user (each with its own placement, motions and outline widths, sharing
// the mesh, textures and motions), release, placement and the materials' outlines.
//
// A handle is a positive integer, -1 for failure. Every call may come from any thread. Loading
// decodes the model, its motions and its textures on the loading thread (the caller's, or the
// kit's background loader); the GL upload waits for the first draw on the main thread, and no
// loading thread ever waits for the main thread. MV1 files are not read: their load fails
// cleanly with -1.
//
// The world is left-handed with +Y up; a model turned by the angle a about Y faces
// (-sin a, 0, -cos a).
#include <cstddef>
#include <string>

#include <glm/vec3.hpp>

namespace platform {

// The file-read callbacks of a load from memory. read gets the name of a further file that the
// model needs (a texture, or a motion "<base>000L.vmd" / "<base>000.vmd", motions first) and
// returns 0 with a buffer and its size, or -1 when there is no such file; every buffer handed
// out comes back through release.
using ModelFileRead = int (*)(const wchar_t* file_name, void** buffer, int* size, void* user);
using ModelFileRelease = int (*)(void* buffer, void* user);

// Loads a model from its file image. While asynchronous loading is on, the handle comes back at
// once and the image (and user) must stay valid until IsModelLoading turns false; the
// callbacks then run on the kit's loading thread.
int LoadModelFromImage(const void* image, size_t size, ModelFileRead read,
                       ModelFileRelease release, void* user);
// Loads a model file (UTF-8 or UTF-16 path): textures beside it or in ./resources/textures,
// motions beside it by numbered names after its stem.
int LoadModelFromPath(const std::wstring& path);

// The process-wide switch: loads started while it is on run in the background.
void SetAsyncModelLoading(bool on);
bool GetAsyncModelLoading();
// True while a background load of the handle (its textures included) is still running. A
// background load that failed leaves a handle that is no longer loading and draws nothing.
bool IsModelLoading(int model);
// Why the last load on this thread failed, or why the handle's background load failed.
std::string GetModelLoadError(int model = -1);

// A new handle sharing the loaded data: placement and outline widths of the original, no
// motions attached, no collision set up. -1 while the original is loading or dead.
int DuplicateModel(int model);
// Releases a handle (the shared data goes with its last handle). 0, or -1 for an unknown one.
int ReleaseModel(int model);

// Placement: scale factors, position, and rotation about X, then Y, then Z (radians).
int SetModelScale(int model, const glm::vec3& scale);
glm::vec3 GetModelScale(int model);
int SetModelPosition(int model, const glm::vec3& position);
glm::vec3 GetModelPosition(int model);
int SetModelRotation(int model, const glm::vec3& rotation);
glm::vec3 GetModelRotation(int model);

// Materials and their outlines: the width (in model units, 1.0 the standard outline of a PMD
// material) and the dot width (at least that many pixels on screen). -1 on failure.
int GetMaterialCount(int model);
float GetOutlineWidth(int model, int material);
int SetOutlineWidth(int model, int material, float width);
float GetOutlineDotWidth(int model, int material);
int SetOutlineDotWidth(int model, int material, float width);

// The model's textures as its file names them.
int GetModelTextureCount(int model);
std::wstring GetModelTextureName(int model, int texture);

}  // namespace platform
