#include "platform/model/pmd_parser.h"

#include <cstring>

#include <boost/format.hpp>

#include "platform/model/byte_reader.h"

namespace platform {
namespace {

constexpr size_t kVertexSize = 38;
constexpr size_t kMaterialSize = 70;
constexpr size_t kBoneSize = 39;
constexpr size_t kIkHeaderSize = 11;
constexpr size_t kMorphHeaderSize = 25;
constexpr size_t kMorphVertexSize = 16;
constexpr uint16_t kNoBone = 0xFFFF;

bool EndsWith(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = text[text.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// "tex.bmp*sphere.spa": a texture and a sphere map; either may stand alone.
void ReadMaterialTextures(ModelData& model, ModelMaterial& material, const std::string& field) {
  if (field.empty()) return;
  const size_t star = field.find('*');
  std::string names[2] = {field.substr(0, star),
                          star == std::string::npos ? std::string() : field.substr(star + 1)};
  for (const std::string& name : names) {
    if (name.empty()) continue;
    const bool add = EndsWith(name, ".spa");
    if (add || EndsWith(name, ".sph")) {
      material.sphere_texture = model.AddTexture(name);
      material.sphere_mode = add ? SphereMode::kAdd : SphereMode::kMultiply;
    } else {
      material.texture = model.AddTexture(name);
    }
  }
}

}  // namespace

ModelData ParsePmd(std::span<const uint8_t> file) {
  ByteReader in(file, "PMD");
  const auto magic = in.Bytes(3);
  if (std::memcmp(magic.data(), "Pmd", 3) != 0) in.Fail("not a PMD file (no \"Pmd\" signature)");
  const float version = in.F32();
  if (!(version > 0.0f && version < 100.0f)) in.Fail("unknown version");

  ModelData model;
  model.format = ModelFormat::kPmd;
  model.name = in.FixedCp932(20);
  model.comment = in.FixedCp932(256);

  const uint32_t vertex_count = in.CheckCount(in.U32(), kVertexSize, "vertex");
  model.vertices.resize(vertex_count);
  for (ModelVertex& v : model.vertices) {
    v.position = in.FiniteVec3("vertex position");
    v.normal = in.Vec3();
    v.uv = in.Vec2();
    v.bones[0] = in.U16();
    v.bones[1] = in.U16();
    const float w = std::min<uint8_t>(in.U8(), 100) / 100.0f;
    v.weights = glm::vec4(w, 1.0f - w, 0.0f, 0.0f);
    v.outline_scale = in.U8() != 0 ? 0.0f : 1.0f;  // the edge flag 1 means "no outline"
  }

  const uint32_t index_count = in.CheckCount(in.U32(), 2, "index");
  model.indices.resize(index_count);
  for (uint32_t& i : model.indices) i = in.U16();

  const uint32_t material_count = in.CheckCount(in.U32(), kMaterialSize, "material");
  uint64_t next_index = 0;
  model.materials.resize(material_count);
  for (uint32_t m = 0; m < material_count; ++m) {
    ModelMaterial& mat = model.materials[m];
    mat.name = (boost::format("material%u") % m).str();
    const glm::vec3 diffuse = in.Vec3();
    mat.diffuse = glm::vec4(diffuse, in.F32());
    mat.specular_power = in.F32();
    mat.specular = in.Vec3();
    mat.ambient = in.Vec3();
    const uint8_t toon = in.U8();
    if (toon < 10) mat.toon = (boost::format("toon%02u.bmp") % (toon + 1)).str();
    mat.outline = in.U8() != 0;
    mat.outline_width = mat.outline ? 1.0f : 0.0f;
    mat.outline_dot_width = mat.outline ? 1.0f : 0.0f;
    const uint32_t count = in.U32();
    if (next_index + count > index_count) {
      in.Fail((boost::format("material %u takes %u indices, only %u are left") % m % count %
               (index_count - next_index))
                  .str());
    }
    mat.index_offset = static_cast<uint32_t>(next_index);
    mat.index_count = count;
    next_index += count;
    ReadMaterialTextures(model, mat, in.FixedCp932(20));
    mat.two_sided = mat.diffuse.a < 1.0f;
  }

  const uint32_t bone_count = in.CheckCount(in.U16(), kBoneSize, "bone");
  model.frames.resize(bone_count);
  for (ModelFrame& bone : model.frames) {
    bone.name = in.FixedCp932(20);
    const uint16_t parent = in.U16();
    bone.parent = parent == kNoBone ? -1 : parent;
    in.Skip(2 + 1 + 2);  // tail bone, kind, IK parent
    bone.bind_position = in.FiniteVec3("bone position");
  }
  model.SetBindFromPositions();

  const uint32_t ik_count = in.CheckCount(in.U16(), kIkHeaderSize, "IK");
  model.ik_chains.resize(ik_count);
  for (IkChain& ik : model.ik_chains) {
    ik.frame = in.U16();
    ik.target = in.U16();
    const uint8_t links = in.U8();
    ik.iterations = in.U16();
    ik.angle_limit = in.F32() * 4.0f;
    in.CheckCount(links, 2, "IK link");
    ik.links.resize(links);
    for (IkLink& link : ik.links) {
      link.frame = in.U16();
      if (link.frame < static_cast<int>(bone_count) &&
          model.frames[link.frame].name.find("\xE3\x81\xB2\xE3\x81\x96") != std::string::npos) {
        // Knees ("ひざ") bend one way only, about their X axis.
        link.limited = true;
        link.lower = glm::vec3(-3.14159265f, 0.0f, 0.0f);
        link.upper = glm::vec3(-0.002f, 0.0f, 0.0f);
      }
    }
  }

  // The remaining sections are optional: a file may end before any of them.
  uint32_t morph_count = 0;
  uint32_t display_name_count = 0;
  if (!in.AtEnd()) {
    morph_count = in.CheckCount(in.U16(), kMorphHeaderSize, "morph");
    for (uint32_t i = 0; i < morph_count; ++i) {
      in.Skip(20);
      const uint32_t n = in.CheckCount(in.U32(), kMorphVertexSize, "morph vertex");
      in.Skip(1);
      in.Skip(size_t{n} * kMorphVertexSize);
    }
  }
  if (!in.AtEnd()) in.Skip(size_t{in.CheckCount(in.U8(), 2, "morph display")} * 2);
  if (!in.AtEnd()) {
    display_name_count = in.CheckCount(in.U8(), 50, "bone display name");
    in.Skip(size_t{display_name_count} * 50);
  }
  if (!in.AtEnd()) in.Skip(size_t{in.CheckCount(in.U32(), 3, "bone display")} * 3);
  if (!in.AtEnd() && in.U8() != 0) {
    in.Skip(20 + 256);
    in.Skip(size_t{bone_count} * 20);
    if (morph_count > 0) in.Skip(size_t{morph_count - 1} * 20);
    in.Skip(size_t{display_name_count} * 50);
  }
  if (!in.AtEnd()) {
    for (int i = 0; i < 10; ++i) model.toon_textures.push_back(in.FixedCp932(100));
  }
  // Rigid bodies and joints follow; the kit has no physics.

  model.Finish();
  return model;
}

}  // namespace platform
