#include "platform/model/pmx_parser.h"

#include <algorithm>
#include <cstring>

#include <boost/format.hpp>

#include "common/unicode.h"
#include "platform/model/byte_reader.h"

namespace platform {
namespace {

// The index sizes and text encoding that a PMX header announces.
struct PmxLayout {
  bool utf8 = false;
  int extra_uv = 0;
  int vertex_index = 1;
  int texture_index = 1;
  int material_index = 1;
  int bone_index = 1;
  int morph_index = 1;
  int rigid_index = 1;
};

std::string ReadText(ByteReader& in, const PmxLayout& layout) {
  const uint32_t length = in.CheckCount(in.U32(), 1, "text length");
  const auto bytes = in.Bytes(length);
  if (layout.utf8) {
    return unicode::AnsiToUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::wstring wide;
  wide.reserve(length / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    wide += static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return unicode::Utf16ToUtf8(wide);
}

// A signed index of the given size (-1 for none); vertex indices are unsigned below 4 bytes.
int64_t ReadIndex(ByteReader& in, int size, bool is_unsigned = false) {
  switch (size) {
    case 1: return is_unsigned ? int64_t{in.U8()} : int64_t{in.S8()};
    case 2: return is_unsigned ? int64_t{in.U16()} : int64_t{in.S16()};
    default: return in.S32();
  }
}

uint16_t ReadBone(ByteReader& in, const PmxLayout& layout) {
  const int64_t bone = ReadIndex(in, layout.bone_index);
  if (bone < 0 || bone > 0xFFFF) return 0;  // "no bone" in a weight slot weighs nothing
  return static_cast<uint16_t>(bone);
}

int ReadBoneRef(ByteReader& in, const PmxLayout& layout) {
  const int64_t bone = ReadIndex(in, layout.bone_index);
  if (bone < -1 || bone > 0xFFFF) in.Fail("bone reference out of range");
  return static_cast<int>(bone);
}

int ReadTextureRef(ByteReader& in, const PmxLayout& layout, size_t texture_count) {
  const int64_t t = ReadIndex(in, layout.texture_index);
  if (t < -1 || t >= static_cast<int64_t>(texture_count)) {
    in.Fail((boost::format("texture reference %d of %u") % t % texture_count).str());
  }
  return static_cast<int>(t);
}

int ReadIndexSize(ByteReader& in, std::string_view what) {
  const int size = in.U8();
  if (size != 1 && size != 2 && size != 4) {
    in.Fail((boost::format("%s index size %d is not 1, 2 or 4") % what % size).str());
  }
  return size;
}

void ReadVertex(ByteReader& in, const PmxLayout& layout, ModelVertex& v) {
  v.position = in.FiniteVec3("vertex position");
  v.normal = in.Vec3();
  v.uv = in.Vec2();
  in.Skip(size_t(layout.extra_uv) * 16);
  const uint8_t kind = in.U8();
  switch (kind) {
    case 0:  // BDEF1
      v.bones[0] = ReadBone(in, layout);
      v.weights = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
      break;
    case 1:    // BDEF2
    case 3: {  // SDEF, drawn as BDEF2
      v.bones[0] = ReadBone(in, layout);
      v.bones[1] = ReadBone(in, layout);
      const float w = in.F32();
      v.weights = glm::vec4(w, 1.0f - w, 0.0f, 0.0f);
      if (kind == 3) in.Skip(36);  // C, R0, R1
      break;
    }
    case 2:    // BDEF4
    case 4: {  // QDEF, drawn as BDEF4
      for (int k = 0; k < 4; ++k) v.bones[k] = ReadBone(in, layout);
      v.weights = in.Vec4();
      break;
    }
    default: in.Fail((boost::format("unknown weight kind %u") % int{kind}).str());
  }
  v.outline_scale = in.F32();
}

}  // namespace

ModelData ParsePmx(std::span<const uint8_t> file) {
  ByteReader in(file, "PMX");
  const auto magic = in.Bytes(4);
  if (std::memcmp(magic.data(), "PMX ", 4) != 0) in.Fail("not a PMX file (no \"PMX \" signature)");
  const float version = in.F32();
  if (!(version >= 2.0f && version < 3.0f)) in.Fail("version is not 2.x");
  const uint8_t globals = in.U8();
  if (globals < 8) in.Fail("header has fewer than 8 settings");
  PmxLayout layout;
  const uint8_t encoding = in.U8();
  if (encoding > 1) in.Fail("unknown text encoding");
  layout.utf8 = encoding == 1;
  layout.extra_uv = in.U8();
  if (layout.extra_uv > 4) in.Fail("more than 4 additional UV sets");
  layout.vertex_index = ReadIndexSize(in, "vertex");
  layout.texture_index = ReadIndexSize(in, "texture");
  layout.material_index = ReadIndexSize(in, "material");
  layout.bone_index = ReadIndexSize(in, "bone");
  layout.morph_index = ReadIndexSize(in, "morph");
  layout.rigid_index = ReadIndexSize(in, "rigid body");
  in.Skip(globals - 8u);

  ModelData model;
  model.format = ModelFormat::kPmx;
  model.name = ReadText(in, layout);
  ReadText(in, layout);  // English name
  model.comment = ReadText(in, layout);
  ReadText(in, layout);  // English comment

  const size_t min_vertex = 8 * 4 + 1 + layout.bone_index + 4;
  const uint32_t vertex_count = in.CheckCount(in.U32(), min_vertex, "vertex");
  model.vertices.resize(vertex_count);
  for (ModelVertex& v : model.vertices) ReadVertex(in, layout, v);

  const uint32_t index_count = in.CheckCount(in.U32(), layout.vertex_index, "index");
  model.indices.resize(index_count);
  for (uint32_t& i : model.indices) {
    const int64_t index = ReadIndex(in, layout.vertex_index, layout.vertex_index < 4);
    if (index < 0) in.Fail("negative vertex index");
    i = static_cast<uint32_t>(index);
  }

  const uint32_t texture_count = in.CheckCount(in.U32(), 4, "texture");
  for (uint32_t t = 0; t < texture_count; ++t) {
    const std::string name = ReadText(in, layout);
    std::string file_name = name;
    std::replace(file_name.begin(), file_name.end(), '\\', '/');
    // Keep the file's numbering even when two entries name one file.
    model.textures.push_back(ModelTexture{file_name, {}, false});
  }

  const size_t min_material = 4 + 4 + 16 + 12 + 4 + 12 + 1 + 16 + 4 + 2 * layout.texture_index +
                              1 + 1 + 1 + 4 + 4;
  const uint32_t material_count = in.CheckCount(in.U32(), min_material, "material");
  model.materials.resize(material_count);
  uint64_t next_index = 0;
  for (uint32_t m = 0; m < material_count; ++m) {
    ModelMaterial& mat = model.materials[m];
    mat.name = ReadText(in, layout);
    ReadText(in, layout);
    mat.diffuse = in.Vec4();
    mat.specular = in.Vec3();
    mat.specular_power = in.F32();
    mat.ambient = in.Vec3();
    const uint8_t flags = in.U8();
    mat.two_sided = (flags & 0x01) != 0;
    mat.outline = (flags & 0x10) != 0;
    mat.outline_color = in.Vec4();
    const float edge_size = in.F32();
    mat.outline_width = mat.outline ? edge_size : 0.0f;
    mat.outline_dot_width = mat.outline ? 1.0f : 0.0f;
    mat.texture = ReadTextureRef(in, layout, texture_count);
    mat.sphere_texture = ReadTextureRef(in, layout, texture_count);
    const uint8_t sphere_mode = in.U8();
    mat.sphere_mode = sphere_mode == 1   ? SphereMode::kMultiply
                      : sphere_mode == 2 ? SphereMode::kAdd
                                         : SphereMode::kNone;
    if (mat.sphere_mode == SphereMode::kNone) mat.sphere_texture = -1;
    const uint8_t shared_toon = in.U8();
    if (shared_toon != 0) {
      const uint8_t toon = in.U8();
      if (toon < 10) mat.toon = (boost::format("toon%02u.bmp") % (toon + 1)).str();
    } else {
      const int toon = ReadTextureRef(in, layout, texture_count);
      if (toon >= 0) mat.toon = model.textures[toon].file_name;
    }
    ReadText(in, layout);  // memo
    const int32_t count = in.S32();
    if (count < 0 || next_index + static_cast<uint32_t>(count) > index_count) {
      in.Fail((boost::format("material %u takes %d indices, only %u are left") % m % count %
               (index_count - next_index))
                  .str());
    }
    mat.index_offset = static_cast<uint32_t>(next_index);
    mat.index_count = static_cast<uint32_t>(count);
    next_index += static_cast<uint32_t>(count);
  }

  const size_t min_bone = 4 + 4 + 12 + layout.bone_index + 4 + 2 + layout.bone_index;
  const uint32_t bone_count = in.CheckCount(in.U32(), min_bone, "bone");
  if (bone_count > 0xFFFF) in.Fail("more than 65535 bones");
  model.frames.resize(bone_count);
  for (uint32_t b = 0; b < bone_count; ++b) {
    ModelFrame& bone = model.frames[b];
    bone.name = ReadText(in, layout);
    ReadText(in, layout);
    bone.bind_position = in.FiniteVec3("bone position");
    bone.parent = ReadBoneRef(in, layout);
    in.S32();  // deform layer
    const uint16_t flags = in.U16();
    if (flags & 0x0001) {
      ReadBoneRef(in, layout);  // tail bone
    } else {
      in.Vec3();  // tail offset
    }
    if (flags & (0x0100 | 0x0200)) {  // rotation or movement given by another bone
      ReadBoneRef(in, layout);
      in.F32();
    }
    if (flags & 0x0400) in.Vec3();       // fixed axis
    if (flags & 0x0800) in.Skip(24);     // local axes
    if (flags & 0x2000) in.S32();        // external parent key
    if (flags & 0x0020) {
      IkChain ik;
      ik.frame = static_cast<int>(b);
      ik.target = ReadBoneRef(in, layout);
      ik.iterations = in.S32();
      if (ik.iterations < 0 || ik.iterations > 1000) in.Fail("IK iteration count out of range");
      ik.angle_limit = in.F32();
      const uint32_t links = in.CheckCount(in.U32(), layout.bone_index + 1, "IK link");
      if (links > kMaxIkLinks) {
        in.Fail((boost::format("IK chain of bone %u has %u links, more than %u") % b % links % kMaxIkLinks).str());
      }
      ik.links.resize(links);
      for (IkLink& link : ik.links) {
        link.frame = ReadBoneRef(in, layout);
        link.limited = in.U8() != 0;
        if (link.limited) {
          link.lower = in.Vec3();
          link.upper = in.Vec3();
        }
      }
      model.ik_chains.push_back(std::move(ik));
    }
  }
  model.SetBindFromPositions();
  // Morphs, display frames, rigid bodies and joints follow; the kit reads none of them.

  model.Finish();
  return model;
}

}  // namespace platform
