/*
 * Turns loaded model data into the GL objects that drawing uses, cached per model data in one
 * process-wide cache. Gpu, on the main thread, deletes the GL names of models whose data is gone,
 * asks RequestTextures to queue decoding on a worker thread started at the first request, then
 * builds a MeshLayout from the decoded textures' transparency and uploads it. Entries are keyed by
 * a weak pointer to the data, so duplicates sharing that data share one entry. One mutex guards
 * the entries, the queue and the released list, while GL calls stay on the main thread.
 */
#include "platform/model_gpu.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "platform/pass3d.h"
#include "platform/shaders3d.h"
#include "platform/window.h"

namespace platform {
namespace {


// Materials with equal keys can share one draw call; the ordering lets opaque materials be
// gathered in a std::map.
struct GroupKey {
  int texture;
  int sphere_texture;
  SphereMode sphere_mode;
  bool two_sided;
  auto Tie() const { return std::tie(texture, sphere_texture, sphere_mode, two_sided); }
  bool operator<(const GroupKey& o) const { return Tie() < o.Tie(); }
  bool operator==(const GroupKey& o) const { return Tie() == o.Tie(); }
};

// Normalises unused sphere fields so they cannot split groups: with mode kNone and sphere texture
// 3 the key holds -1, and a negative sphere texture forces mode kNone.
GroupKey KeyOf(const ModelMaterial& m) {
  return GroupKey{m.texture, m.sphere_mode == SphereMode::kNone ? -1 : m.sphere_texture,
                  m.sphere_texture < 0 ? SphereMode::kNone : m.sphere_mode, m.two_sided};
}

DrawGroup GroupOf(const GroupKey& key, uint32_t first) {
  DrawGroup g;
  g.first_index = first;
  g.texture = key.texture;
  g.sphere_texture = key.sphere_texture;
  g.sphere_mode = key.sphere_mode;
  g.two_sided = key.two_sided;
  return g;
}

// Before textures are decoded the flag list is empty, so only diffuse alpha decides; this is why
// Gpu rebuilds the layout once textures arrive. A texture index outside the list counts as opaque.
bool IsTranslucent(const ModelMaterial& m, const std::vector<bool>& translucent_texture) {
  if (m.diffuse.a < 0.999f) return true;
  return m.texture >= 0 && m.texture < static_cast<int>(translucent_texture.size()) &&
         translucent_texture[m.texture];
}

// Writes kMaterialTexels RGBA texels per material, in material order, so the shader finds material
// m at texel m times kMaterialTexels. The specular alpha carries 1 when the material has a toon
// entry.
void FillMaterialTable(const ModelData& data, std::vector<float>& table) {
  table.clear();
  for (const ModelMaterial& m : data.materials) {
    const float texels[kMaterialTexels][4] = {
        {m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a},
        {m.ambient.r, m.ambient.g, m.ambient.b, m.specular_power},
        {m.specular.r, m.specular.g, m.specular.b, m.toon.empty() ? 0.0f : 1.0f},
        {m.emissive.r, m.emissive.g, m.emissive.b, 0.0f},
        {m.outline_color.r, m.outline_color.g, m.outline_color.b, m.outline_color.a},
    };
    for (const auto& t : texels) table.insert(table.end(), t, t + 4);
  }
  // A model without materials still gets one all-ones entry, so the GL buffer is never empty.
  if (table.empty()) table.assign(kMaterialTexels * 4, 1.0f);
}

// Names made in an older context, or never made (generation 0), are left alone, since that
// context's objects are already gone. Otherwise every nonzero name is deleted and the struct
// reset, so a second call does nothing.
void DeleteGl(GpuModel& gpu) {
  if (gpu.generation != GlGeneration() || gpu.generation == 0) return;  // the context is gone
  if (gpu.vao != 0) glDeleteVertexArrays(1, &gpu.vao);
  const GLuint buffers[] = {gpu.vertex_buffer, gpu.index_buffer, gpu.material_buffer};
  for (GLuint b : buffers) {
    if (b != 0) glDeleteBuffers(1, &b);
  }
  if (gpu.material_table != 0) glDeleteTextures(1, &gpu.material_table);
  gpu = GpuModel{};
}

bool Upload(const MeshLayout& layout, const ModelData& data, GpuModel& gpu) {
  // Set first so that, if the upload fails, DeleteGl recognises the partly made names as this
  // context's and deletes them.
  gpu.generation = GlGeneration();
  glGenVertexArrays(1, &gpu.vao);
  glBindVertexArray(gpu.vao);
  glGenBuffers(1, &gpu.vertex_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, gpu.vertex_buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(layout.vertices.size() * sizeof(GpuVertex)),
               layout.vertices.data(), GL_STATIC_DRAW);
  glGenBuffers(1, &gpu.index_buffer);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.index_buffer);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER,
               static_cast<GLsizeiptr>(layout.indices.size() * sizeof(uint32_t)),
               layout.indices.data(), GL_STATIC_DRAW);
  const auto stride = static_cast<GLsizei>(sizeof(GpuVertex));
  auto at = [](size_t offset) { return reinterpret_cast<void*>(offset); };
  glEnableVertexAttribArray(kAttrPosition);
  glVertexAttribPointer(kAttrPosition, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(GpuVertex, position)));
  glEnableVertexAttribArray(kAttrNormal);
  glVertexAttribPointer(kAttrNormal, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(GpuVertex, normal)));
  glEnableVertexAttribArray(kAttrUv);
  glVertexAttribPointer(kAttrUv, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(GpuVertex, uv)));
  glEnableVertexAttribArray(kAttrBones);
  // Bone indices and the material number use the integer attribute form, so the shader receives
  // them as integers rather than converted floats.
  glVertexAttribIPointer(kAttrBones, 4, GL_UNSIGNED_SHORT, stride, at(offsetof(GpuVertex, bones)));
  glEnableVertexAttribArray(kAttrWeights);
  glVertexAttribPointer(kAttrWeights, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(GpuVertex, weights)));
  glEnableVertexAttribArray(kAttrOutline);
  glVertexAttribPointer(kAttrOutline, 1, GL_FLOAT, GL_FALSE, stride,
                        at(offsetof(GpuVertex, outline_scale)));
  glEnableVertexAttribArray(kAttrMaterial);
  glVertexAttribIPointer(kAttrMaterial, 1, GL_UNSIGNED_SHORT, stride,
                         at(offsetof(GpuVertex, material)));
  // Unbinding keeps later element-buffer binds elsewhere from replacing this VAO's index buffer.
  glBindVertexArray(0);

  std::vector<float> table;
  FillMaterialTable(data, table);
  // The frame and material counts choose the program form; buffer_textures decides where the
  // material table lives.
  gpu.program = ModelProgramKeyFor(data.frames.size(), data.materials.size());
  glGenBuffers(1, &gpu.material_buffer);
  if (gpu.program.buffer_textures) {
    glBindBuffer(GL_TEXTURE_BUFFER, gpu.material_buffer);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(table.size() * sizeof(float)),
                 table.data(), GL_STATIC_DRAW);
    glGenTextures(1, &gpu.material_table);
    glBindTexture(GL_TEXTURE_BUFFER, gpu.material_table);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, gpu.material_buffer);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
  } else {
    // The block is read in its whole declared size.
    table.resize(static_cast<size_t>(gpu.program.max_materials) * kMaterialTexels * 4, 0.0f);
    glBindBuffer(GL_UNIFORM_BUFFER, gpu.material_buffer);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(table.size() * sizeof(float)),
                 table.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
  }

  // Counts the bone slots the shader must read: weights (1,0,0,0) give 1, (0.6,0.4,0,0) give 2,
  // and (0.4,0.3,0.2,0.1) give 4; the largest over all vertices is kept.
  int influences = 1;
  for (const ModelVertex& v : data.vertices) {
    const int used = (v.weights.y > 0.0f ? 2 : 1) + (v.weights.z > 0.0f || v.weights.w > 0.0f ? 2 : 0);
    influences = std::max(influences, used);
  }
  gpu.bones_per_vertex = influences;
  gpu.groups = layout.groups;
  gpu.outline = layout.outline;
  gpu.material_count = data.materials.size();
  gpu.triangle_count = layout.indices.size() / 3;
  // Success is judged by the GL reporting no error after all the calls above.
  return glGetError() == GL_NO_ERROR;
}

}  // namespace

MeshLayout BuildMeshLayout(const ModelData& data, const std::vector<bool>& translucent_texture) {
  MeshLayout layout;
  const size_t vertex_count = data.vertices.size();
  // Each vertex goes to the first material that uses it; another material that shares it gets
  // a copy, since the material number travels with the vertex.
  std::vector<int> owner(vertex_count, -1);
  // Copies of a vertex for materials other than its owner, keyed by index shifted left 16 bits
  // plus the material: vertex 7 under material 2 gives 7×65536+2 = 458754.
  std::unordered_map<uint64_t, uint32_t> copies;
  layout.vertices.reserve(vertex_count);
  std::vector<uint32_t> first_copy(vertex_count, 0);
  // Returns the new index of vertex index under material, making the owner's copy on first use and
  // a per-material copy for any later material.
  auto vertex_for = [&](uint32_t index, int material) -> uint32_t {
    auto make = [&]() {
      const ModelVertex& v = data.vertices[index];
      GpuVertex g{};
      std::memcpy(g.position, &v.position, sizeof g.position);
      std::memcpy(g.normal, &v.normal, sizeof g.normal);
      std::memcpy(g.uv, &v.uv, sizeof g.uv);
      for (int k = 0; k < 4; ++k) {
        g.bones[k] = v.bones[k];
        g.weights[k] = v.weights[k];
      }
      g.outline_scale = v.outline_scale;
      g.material = static_cast<uint16_t>(material);
      layout.vertices.push_back(g);
      return static_cast<uint32_t>(layout.vertices.size() - 1);
    };
    if (owner[index] == material) return first_copy[index];
    if (owner[index] < 0) {
      owner[index] = material;
      first_copy[index] = make();
      return first_copy[index];
    }
    const uint64_t key = (uint64_t{index} << 16) | static_cast<uint16_t>(material);
    auto it = copies.find(key);
    if (it != copies.end()) return it->second;
    const uint32_t made = make();
    copies.emplace(key, made);
    return made;
  };

  // Triangles of each material, in the new numbering.
  const size_t material_count = std::min<size_t>(data.materials.size(), 65535);
  // Material numbers are capped at 65535 so they fit the 16-bit vertex field and the low bits of
  // the copy key.
  std::vector<std::vector<uint32_t>> triangles(material_count);
  for (size_t m = 0; m < material_count; ++m) {
    const ModelMaterial& mat = data.materials[m];
    const uint32_t end = std::min<uint32_t>(mat.index_offset + mat.index_count,
                                            static_cast<uint32_t>(data.indices.size()));
    // The end is clamped to the index list, and a trailing partial triangle is dropped: offset 0
    // and count 7 give triangles at 0 and 3 only.
    for (uint32_t i = mat.index_offset; i + 3 <= end; i += 3) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t index = data.indices[i + k];
        // An index past the vertex list becomes 0 in the new numbering.
        triangles[m].push_back(index < vertex_count ? vertex_for(index, static_cast<int>(m)) : 0);
      }
    }
  }

  // Opaque materials by key, then translucent ones in order (consecutive equal keys merged).
  std::map<GroupKey, std::vector<size_t>> opaque;
  for (size_t m = 0; m < material_count; ++m) {
    if (!IsTranslucent(data.materials[m], translucent_texture)) {
      opaque[KeyOf(data.materials[m])].push_back(m);
    }
  }
  auto append = [&](DrawGroup& group, size_t m) {
    layout.indices.insert(layout.indices.end(), triangles[m].begin(), triangles[m].end());
    group.index_count += static_cast<uint32_t>(triangles[m].size());
  };
  // The map visits keys in sorted order, so opaque groups come out sorted by key, and each group
  // takes its materials' triangles in material order.
  for (const auto& [key, materials] : opaque) {
    DrawGroup group = GroupOf(key, static_cast<uint32_t>(layout.indices.size()));
    for (size_t m : materials) append(group, m);
    // Materials whose triangles were all dropped leave no empty group behind.
    if (group.index_count > 0) layout.groups.push_back(group);
  }
  bool open = false;
  GroupKey open_key{};
  // Only consecutive equal keys merge, so materials 4 and 5 with one key form one group, but 4 and
  // 6 with a different 5 between form three. Empty materials are skipped and do not break a run.
  for (size_t m = 0; m < material_count; ++m) {
    const ModelMaterial& mat = data.materials[m];
    if (!IsTranslucent(mat, translucent_texture) || triangles[m].empty()) continue;
    const GroupKey key = KeyOf(mat);
    if (!open || !(key == open_key)) {
      layout.groups.push_back(GroupOf(key, static_cast<uint32_t>(layout.indices.size())));
      open = true;
      open_key = key;
    }
    append(layout.groups.back(), m);
  }
  // The outline indices follow every group and repeat the triangles of each outlined material.
  layout.outline.first_index = static_cast<uint32_t>(layout.indices.size());
  for (size_t m = 0; m < material_count; ++m) {
    if (data.materials[m].outline) append(layout.outline, m);
  }
  return layout;
}

ModelGpuCache& ModelGpuCache::Instance() {
  static ModelGpuCache cache;
  return cache;
}

std::shared_ptr<ModelGpuCache::Entry> ModelGpuCache::Find(
    const std::shared_ptr<const ModelData>& data) {
  std::lock_guard lock(mutex_);
  const std::weak_ptr<const ModelData> key = data;
  // The owner_before tests in both directions show the key and the last lookup share one control
  // block, which is the map's own test of identity.
  if (last_entry_ && !last_data_.owner_before(key) && !key.owner_before(last_data_)) {
    return last_entry_;
  }
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    // Sweeping only when a new entry is added keeps repeat lookups cheap while dead entries still
    // get dropped.
    SweepLocked();
    it = entries_.emplace(key, std::make_shared<Entry>()).first;
  }
  last_data_ = key;
  last_entry_ = it->second;
  return it->second;
}

// Must be called with the mutex held. The GL form moves to released_, since names can only be
// deleted on the main thread, and the last-lookup shortcut is cleared if it pointed at the dropped
// entry.
void ModelGpuCache::SweepLocked() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->first.expired()) {
      released_.push_back(it->second->gpu);
      if (last_entry_ == it->second) {
        last_entry_.reset();
        last_data_.reset();
      }
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

void ModelGpuCache::DeleteReleasedGl() {
  std::vector<GpuModel> released;
  {
    std::lock_guard lock(mutex_);
    // Swapping the list out under the lock lets the GL deletions run without holding the mutex.
    released.swap(released_);
  }
  for (GpuModel& gpu : released) DeleteGl(gpu);
}

ModelGpuCache::~ModelGpuCache() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Queued jobs are discarded; the join waits only for a decode already running.
    queue_.clear();
  }
  wake_.notify_all();
  if (decoder_.joinable()) decoder_.join();
}

// Runs on the decoding thread without the lock, which is taken only to publish the finished list.
// A same_as that is negative or not earlier in the list falls back to decoding the entry's own
// image, and an empty image yields an empty DecodedTexture.
void ModelGpuCache::Decode(const std::shared_ptr<const ModelData>& data,
                           const std::shared_ptr<Entry>& entry) {
  std::vector<DecodedTexture> textures;
  for (const ModelTexture& t : data->textures) {
    // An entry that names the file of an earlier one shares its decoded texture.
    if (t.same_as >= 0 && t.same_as < static_cast<int>(textures.size())) {
      textures.push_back(textures[t.same_as]);
      continue;
    }
    textures.push_back(t.image.empty() ? DecodedTexture{} : DecodeTextureImage(t.image, t.file_name));
    // The file stays with the model data: the pixels go once uploaded, and a new context
    // decodes the file again.
    if (textures.back().texture) textures.back().texture->LetGoOfPixelsAfterUpload();
  }
  std::lock_guard lock(mutex_);
  entry->textures = std::move(textures);
  entry->decoded = true;
}

bool ModelGpuCache::RequestTextures(const std::shared_ptr<const ModelData>& data) {
  if (!data) return false;
  const std::shared_ptr<Entry> entry = Find(data);
  std::lock_guard lock(mutex_);
  if (entry->decoded) return true;
  // A model without textures counts as decoded at once, so drawing never waits for it.
  if (data->textures.empty()) {
    entry->decoded = true;
    return true;
  }
  // decode_queued keeps repeated requests from queueing the same model twice; the worker starts
  // with the first job.
  if (!entry->decode_queued && !stopping_) {
    entry->decode_queued = true;
    queue_.emplace_back(data, entry);
    if (!decoder_.joinable()) {
      decoder_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (true) {
          // The lock is released during Decode, so other threads can query and queue meanwhile.
          wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
          if (stopping_) return;
          auto job = std::move(queue_.front());
          queue_.pop_front();
          lock.unlock();
          Decode(job.first, job.second);
          job = {};  // the model data may go with the last reference here
          lock.lock();
        }
      });
    }
    wake_.notify_all();
  }
  return false;
}

// Returns the cached form unless it belongs to another context, or was built before the textures
// arrived and they now have. A failure in the current context returns nullptr without retrying; a
// new context retries.
const GpuModel* ModelGpuCache::Gpu(const std::shared_ptr<const ModelData>& data) {
  if (!data || !IsMainThread()) return nullptr;
  DeleteReleasedGl();
  const bool textures_ready = RequestTextures(data);
  const std::shared_ptr<Entry> entry = Find(data);
  const uint32_t generation = GlGeneration();
  const bool current = entry->gpu.generation == generation;
  if (current && entry->gpu.vao != 0 && (entry->gpu_has_textures || !textures_ready)) {
    return &entry->gpu;
  }
  if (current && entry->gpu_failed) return nullptr;
  std::vector<bool> translucent;
  {
    std::lock_guard lock(mutex_);
    for (const DecodedTexture& t : entry->textures) translucent.push_back(t.translucent);
  }
  // Only this context's names are deleted; those of an older context are dropped by the reset
  // below.
  if (current) DeleteGl(entry->gpu);
  const MeshLayout layout = BuildMeshLayout(*data, translucent);
  entry->gpu = GpuModel{};
  entry->gpu_has_textures = textures_ready;
  entry->gpu_failed = !Upload(layout, *data, entry->gpu);
  if (entry->gpu_failed) {
    DeleteGl(entry->gpu);
    // Set after DeleteGl's reset so the failure is remembered for this context.
    entry->gpu.generation = generation;
    return nullptr;
  }
  return &entry->gpu;
}

GLuint ModelGpuCache::TextureOf(const std::shared_ptr<const ModelData>& data, int texture) {
  if (!data || texture < 0) return 0;
  const std::shared_ptr<Entry> entry = Find(data);
  std::shared_ptr<Texture> t;
  {
    std::lock_guard lock(mutex_);
    if (entry->decoded && texture < static_cast<int>(entry->textures.size())) {
      t = entry->textures[texture].texture;
    }
  }
  if (!t) return 0;
  const GLuint id = t->Bind();
  // Clearing decoded and decode_queued makes the next RequestTextures queue the files again. The
  // decoded check keeps several lost textures in one draw from clearing the entry twice.
  if (id == 0 && t->Lost()) {
    // A new context after the pixels went: the textures are decoded again from the files.
    std::lock_guard lock(mutex_);
    if (entry->decoded) {
      entry->decoded = false;
      entry->decode_queued = false;
      entry->textures.clear();
    }
  }
  return id;
}

size_t ModelGpuCache::HeldPixelBytes(const std::shared_ptr<const ModelData>& data) {
  if (!data) return 0;
  const std::shared_ptr<Entry> entry = Find(data);
  std::lock_guard lock(mutex_);
  size_t bytes = 0;
  // Only the pixels still held outside the GL count, so after every upload this is normally 0.
  for (const DecodedTexture& t : entry->textures) {
    if (t.texture) bytes += t.texture->PixelBytes();
  }
  return bytes;
}

size_t ModelGpuCache::EntryCount() {
  std::lock_guard lock(mutex_);
  // Sweeping first means models whose data is gone are not counted.
  SweepLocked();
  return entries_.size();
}

}  // namespace platform
