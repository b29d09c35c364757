#pragma once
// What drawing keeps of a loaded model's shared data (one per model file, shared by every
// duplicate): its decoded textures, decoded on a thread of the cache's own once drawing first
// asks for them (the main thread never decodes and never waits), whose pixels go once they
// are uploaded (the GL holds them; a new context decodes the files again), and its GL form, made on the
// main thread at the first draw: one vertex and index buffer, a material table, and draw
// groups. Opaque materials with the same texture and culling form one draw call
// whatever their order; translucent ones keep their order after them; the outline pass is one
// more call over every material that has an outline.
#include <epoxy/gl.h>

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/model/model_data.h"
#include "platform/shaders3d.h"
#include "platform/texture_decode.h"

namespace platform {

struct DrawGroup {
  uint32_t first_index = 0;
  uint32_t index_count = 0;
  int texture = -1;         // into the decoded textures, -1 for none
  int sphere_texture = -1;  // likewise
  SphereMode sphere_mode = SphereMode::kNone;
  bool two_sided = false;
};

struct GpuModel {
  uint32_t generation = 0;
  GLuint vao = 0;
  GLuint vertex_buffer = 0;
  GLuint index_buffer = 0;
  ModelProgramKey program;     // the storage form of the model program that draws it
  int bones_per_vertex = 1;    // the most bone influences of any vertex: 1, 2 or 4
  GLuint material_buffer = 0;  // the material table: a uniform block, or
  GLuint material_table = 0;   // a buffer texture over it (large models)
  std::vector<DrawGroup> groups;
  DrawGroup outline;          // index_count 0 when no material has an outline
  size_t material_count = 0;
  size_t triangle_count = 0;  // of all groups and the outline together
};

// Vertex layout of the model buffers.
struct GpuVertex {
  float position[3];
  float normal[3];
  float uv[2];
  uint16_t bones[4];
  float weights[4];
  float outline_scale;
  uint16_t material;
  uint16_t pad;
};

// How a model's triangles split into draw groups (pure: no GL). Exposed for tests.
struct MeshLayout {
  std::vector<GpuVertex> vertices;  // each vertex belongs to one material
  std::vector<uint32_t> indices;    // the groups' triangles, then the outline's
  std::vector<DrawGroup> groups;
  DrawGroup outline;
};
// translucent_texture[i]: texture i has pixels that are not opaque.
MeshLayout BuildMeshLayout(const ModelData& data, const std::vector<bool>& translucent_texture);

class ModelGpuCache {
 public:
  static ModelGpuCache& Instance();
  ~ModelGpuCache();

  // True once the model's textures are decoded; the first call queues their decoding on the
  // cache's decoding thread. Any thread.
  bool RequestTextures(const std::shared_ptr<const ModelData>& data);

  // The GL form of the model, built at the first call and again once its textures arrived
  // (their transparency decides the groups). nullptr when the GL refuses the buffers. Main
  // thread.
  const GpuModel* Gpu(const std::shared_ptr<const ModelData>& data);
  // The GL texture of decoded texture n of the model, 0 for none or not decoded yet. Main
  // thread.
  GLuint TextureOf(const std::shared_ptr<const ModelData>& data, int texture);

  // Models whose data is alive in the cache (tests: a duplicate shares the entry).
  size_t EntryCount();
  // The bytes of pixels that the model's decoded textures hold outside the GL: each texture's
  // pixels go once it is uploaded (a new context decodes the files again). Any thread.
  size_t HeldPixelBytes(const std::shared_ptr<const ModelData>& data);

 private:
  struct Entry {
    bool decode_queued = false;
    bool decoded = false;
    std::vector<DecodedTexture> textures;
    GpuModel gpu;
    bool gpu_failed = false;
    bool gpu_has_textures = false;  // the GL form was built after the textures arrived
  };
  void Decode(const std::shared_ptr<const ModelData>& data, const std::shared_ptr<Entry>& entry);
  std::shared_ptr<Entry> Find(const std::shared_ptr<const ModelData>& data);
  // Drops entries whose model data is gone; their GL names are deleted on the main thread.
  void SweepLocked();
  void DeleteReleasedGl();

  std::mutex mutex_;
  std::map<std::weak_ptr<const ModelData>, std::shared_ptr<Entry>,
           std::owner_less<std::weak_ptr<const ModelData>>>
      entries_;
  std::vector<GpuModel> released_;
  // The decoding thread and its queue.
  std::condition_variable wake_;
  std::deque<std::pair<std::shared_ptr<const ModelData>, std::shared_ptr<Entry>>> queue_;
  std::thread decoder_;
  bool stopping_ = false;
  // The entry of the last lookup, so that drawing one model many times skips the map search.
  // (A weak pointer keeps its control block, so no other model can take its identity.)
  std::weak_ptr<const ModelData> last_data_;
  std::shared_ptr<Entry> last_entry_;
};

}  // namespace platform
