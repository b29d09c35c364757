#include "tools/modelgen/file_writers.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <functional>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <boost/format.hpp>

#include "common/unicode.h"

namespace modelgen {
namespace {

class Out {
 public:
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    U32(bits);
  }
  void Vec(const float* v, int n) {
    for (int i = 0; i < n; ++i) F32(v[i]);
  }
  void Vec2(const glm::vec2& v) { Vec(&v.x, 2); }
  void Vec3(const glm::vec3& v) { Vec(&v.x, 3); }
  void Vec4(const glm::vec4& v) { Vec(&v.x, 4); }
  void Raw(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
  // A NUL-padded CP932 field.
  void Fixed(std::string_view utf8, size_t size) {
    const std::string text = Utf8ToCp932(utf8, size);
    Raw(text);
    for (size_t i = text.size(); i < size; ++i) U8(0);
  }
  // A PMX text: byte length, then UTF-16LE.
  void PmxText(std::string_view utf8) {
    const std::wstring wide = unicode::Utf8ToUtf16(utf8);
    std::vector<uint16_t> units;
    for (wchar_t c : wide) {
      const auto cp = static_cast<uint32_t>(c);
      if (cp >= 0x10000) {
        units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<uint16_t>(cp));
      }
    }
    U32(static_cast<uint32_t>(units.size() * 2));
    for (uint16_t u : units) U16(u);
  }
  void Index(int64_t v, int size) {
    if (size == 1) U8(static_cast<uint8_t>(v));
    if (size == 2) U16(static_cast<uint16_t>(v));
    if (size == 4) U32(static_cast<uint32_t>(v));
  }

  Bytes bytes;
};

int IndexSize(size_t count, bool is_unsigned) {
  if (is_unsigned ? count <= 0xFF : count < 0x7F) return 1;
  if (is_unsigned ? count <= 0xFFFF : count < 0x7FFF) return 2;
  return 4;
}

std::string TextureField(const platform::ModelData& model, const platform::ModelMaterial& m) {
  std::string field;
  if (m.texture >= 0) field = model.textures[m.texture].file_name;
  if (m.sphere_texture >= 0) {
    if (!field.empty()) field += '*';
    field += model.textures[m.sphere_texture].file_name;
  }
  return field;
}

std::string Num(float f) { return (boost::format("%.6f") % f).str(); }

}  // namespace

std::string Utf8ToCp932(std::string_view utf8, size_t max_bytes) {
  std::string out;
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  // Character by character, so a cut never splits one.
  const std::wstring wide = unicode::Utf8ToUtf16(utf8);
  for (wchar_t c : wide) {
    std::string one = unicode::Utf16ToUtf8(std::wstring(1, c));
    char buffer[8];
    char* in = one.data();
    size_t in_left = one.size();
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    if (iconv(cd, &in, &in_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      buffer[0] = '?';
      dst = buffer + 1;
    }
    const size_t n = static_cast<size_t>(dst - buffer);
    if (max_bytes != std::string::npos && out.size() + n > max_bytes) break;
    out.append(buffer, n);
  }
  iconv_close(cd);
  return out;
}

Bytes WritePmd(const platform::ModelData& model) {
  if (model.vertices.size() > 0xFFFF) throw std::runtime_error("PMD holds at most 65535 vertices");
  Out o;
  o.Raw("Pmd");
  o.F32(1.0f);
  o.Fixed(model.name, 20);
  o.Fixed(model.comment, 256);
  o.U32(static_cast<uint32_t>(model.vertices.size()));
  for (const platform::ModelVertex& v : model.vertices) {
    o.Vec3(v.position);
    o.Vec3(v.normal);
    o.Vec2(v.uv);
    o.U16(v.bones[0]);
    o.U16(v.weights.y > 0.0f ? v.bones[1] : v.bones[0]);
    o.U8(static_cast<uint8_t>(std::lround(v.weights.x * 100.0f)));
    o.U8(v.outline_scale == 0.0f ? 1 : 0);
  }
  o.U32(static_cast<uint32_t>(model.indices.size()));
  for (uint32_t i : model.indices) o.U16(static_cast<uint16_t>(i));
  o.U32(static_cast<uint32_t>(model.materials.size()));
  for (const platform::ModelMaterial& m : model.materials) {
    o.Vec3(glm::vec3(m.diffuse));
    o.F32(m.diffuse.a);
    o.F32(m.specular_power);
    o.Vec3(m.specular);
    o.Vec3(m.ambient);
    int toon = 0xFF;
    if (m.toon.size() == 10 && m.toon.starts_with("toon")) toon = std::stoi(m.toon.substr(4, 2)) - 1;
    o.U8(static_cast<uint8_t>(toon));
    o.U8(m.outline ? 1 : 0);
    o.U32(m.index_count);
    o.Fixed(TextureField(model, m), 20);
  }
  o.U16(static_cast<uint16_t>(model.frames.size()));
  for (size_t b = 0; b < model.frames.size(); ++b) {
    const platform::ModelFrame& f = model.frames[b];
    o.Fixed(f.name, 20);
    o.U16(f.parent < 0 ? 0xFFFF : static_cast<uint16_t>(f.parent));
    uint16_t tail = 0;
    for (size_t c = 0; c < model.frames.size(); ++c) {
      if (model.frames[c].parent == static_cast<int>(b)) {
        tail = static_cast<uint16_t>(c);
        break;
      }
    }
    o.U16(tail);
    o.U8(f.parent < 0 ? 1 : 0);  // the root moves and turns, the others turn
    o.U16(0);
    o.Vec3(f.bind_position);
  }
  o.U16(static_cast<uint16_t>(model.ik_chains.size()));
  for (const platform::IkChain& ik : model.ik_chains) {
    o.U16(static_cast<uint16_t>(ik.frame));
    o.U16(static_cast<uint16_t>(ik.target));
    o.U8(static_cast<uint8_t>(ik.links.size()));
    o.U16(static_cast<uint16_t>(ik.iterations));
    o.F32(ik.angle_limit / 4.0f);
    for (const platform::IkLink& l : ik.links) o.U16(static_cast<uint16_t>(l.frame));
  }
  o.U16(0);  // morphs
  o.U8(0);   // morph display
  o.U8(0);   // bone display names
  o.U32(0);  // bone display
  o.U8(0);   // no English names
  for (int i = 0; i < 10; ++i) o.Fixed((boost::format("toon%02d.bmp") % (i + 1)).str(), 100);
  o.U32(0);  // rigid bodies
  o.U32(0);  // joints
  return o.bytes;
}

Bytes WritePmx(const platform::ModelData& model) {
  Out o;
  o.Raw("PMX ");
  o.F32(2.0f);
  const int vertex_size = IndexSize(model.vertices.size(), true);
  const int texture_size = IndexSize(model.textures.size(), false);
  const int material_size = IndexSize(model.materials.size(), false);
  const int bone_size = IndexSize(model.frames.size(), false);
  o.U8(8);
  o.U8(0);  // UTF-16LE
  o.U8(0);  // no additional UV
  o.U8(static_cast<uint8_t>(vertex_size));
  o.U8(static_cast<uint8_t>(texture_size));
  o.U8(static_cast<uint8_t>(material_size));
  o.U8(static_cast<uint8_t>(bone_size));
  o.U8(1);
  o.U8(1);
  o.PmxText(model.name);
  o.PmxText("");
  o.PmxText(model.comment);
  o.PmxText("");
  o.U32(static_cast<uint32_t>(model.vertices.size()));
  for (const platform::ModelVertex& v : model.vertices) {
    o.Vec3(v.position);
    o.Vec3(v.normal);
    o.Vec2(v.uv);
    int used = 0;
    for (int k = 0; k < 4; ++k) used += v.weights[k] > 0.0f;
    if (used <= 1) {
      o.U8(0);
      o.Index(v.bones[0], bone_size);
    } else if (used == 2 && v.weights.z == 0.0f && v.weights.w == 0.0f) {
      o.U8(1);
      o.Index(v.bones[0], bone_size);
      o.Index(v.bones[1], bone_size);
      o.F32(v.weights.x);
    } else {
      o.U8(2);
      for (int k = 0; k < 4; ++k) o.Index(v.bones[k], bone_size);
      o.Vec4(v.weights);
    }
    o.F32(v.outline_scale);
  }
  o.U32(static_cast<uint32_t>(model.indices.size()));
  for (uint32_t i : model.indices) o.Index(i, vertex_size);
  o.U32(static_cast<uint32_t>(model.textures.size()));
  for (const platform::ModelTexture& t : model.textures) o.PmxText(t.file_name);
  o.U32(static_cast<uint32_t>(model.materials.size()));
  for (const platform::ModelMaterial& m : model.materials) {
    o.PmxText(m.name);
    o.PmxText("");
    o.Vec4(m.diffuse);
    o.Vec3(m.specular);
    o.F32(m.specular_power);
    o.Vec3(m.ambient);
    o.U8(static_cast<uint8_t>((m.two_sided ? 0x01 : 0) | (m.outline ? 0x10 : 0)));
    o.Vec4(m.outline_color);
    o.F32(m.outline_width);
    o.Index(m.texture, texture_size);
    o.Index(m.sphere_texture, texture_size);
    o.U8(m.sphere_texture < 0 ? 0 : m.sphere_mode == platform::SphereMode::kAdd ? 2 : 1);
    o.U8(1);  // shared toon
    o.U8(0);
    o.PmxText("");
    o.U32(m.index_count);
  }
  o.U32(static_cast<uint32_t>(model.frames.size()));
  for (size_t b = 0; b < model.frames.size(); ++b) {
    const platform::ModelFrame& f = model.frames[b];
    o.PmxText(f.name);
    o.PmxText("");
    o.Vec3(f.bind_position);
    o.Index(f.parent, bone_size);
    o.U32(0);  // layer
    const platform::IkChain* ik = nullptr;
    for (const platform::IkChain& c : model.ik_chains) {
      if (c.frame == static_cast<int>(b)) ik = &c;
    }
    o.U16(static_cast<uint16_t>(0x0002 | 0x0008 | 0x0010 | (ik ? 0x0020 : 0)));
    o.Vec3(glm::vec3(0.0f, 1.0f, 0.0f));  // tail offset
    if (ik) {
      o.Index(ik->target, bone_size);
      o.U32(static_cast<uint32_t>(ik->iterations));
      o.F32(ik->angle_limit);
      o.U32(static_cast<uint32_t>(ik->links.size()));
      for (const platform::IkLink& l : ik->links) {
        o.Index(l.frame, bone_size);
        o.U8(l.limited ? 1 : 0);
        if (l.limited) {
          o.Vec3(l.lower);
          o.Vec3(l.upper);
        }
      }
    }
  }
  o.U32(0);  // morphs
  o.U32(0);  // display frames
  o.U32(0);  // rigid bodies
  o.U32(0);  // joints
  return o.bytes;
}

std::string WriteX(const platform::ModelData& model) {
  std::string x = "xof 0303txt 0032\n";
  x += "// Written by the resource generator.\n";
  std::map<std::string, int> used_names;
  auto ident = [&](std::string base) {
    // Any byte but the reader's delimiters may stand in a name.
    for (char& c : base) {
      if (std::strchr(" \t\r\n{},;\"<>#/", c) != nullptr) c = '_';
    }
    if (base.empty() || std::isdigit(static_cast<unsigned char>(base[0])) || base[0] == '-' ||
        base[0] == '+' || base[0] == '.') {
      base = "m_" + base;
    }
    const int n = used_names[base]++;
    return n == 0 ? base : base + "_" + std::to_string(n);
  };
  auto matrix = [&](const glm::mat4& m) {
    std::string s = "FrameTransformMatrix {\n";
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) s += Num(m[c][r]) + (c == 3 && r == 3 ? ";;\n" : ",");
    }
    return s + "}\n";
  };

  std::vector<std::string> frame_names;
  for (const platform::ModelFrame& f : model.frames) frame_names.push_back(ident(f.name));
  x += "Frame Root {\n" + matrix(glm::mat4(1.0f));
  x += "Mesh mesh {\n";
  x += std::to_string(model.vertices.size()) + ";\n";
  for (size_t i = 0; i < model.vertices.size(); ++i) {
    const auto& p = model.vertices[i].position;
    x += Num(p.x) + ";" + Num(p.y) + ";" + Num(p.z) + (i + 1 == model.vertices.size() ? ";;\n" : ";,\n");
  }
  const size_t faces = model.indices.size() / 3;
  auto face_list = [&] {
    std::string s = std::to_string(faces) + ";\n";
    for (size_t f = 0; f < faces; ++f) {
      s += "3;" + std::to_string(model.indices[f * 3]) + "," + std::to_string(model.indices[f * 3 + 1]) +
           "," + std::to_string(model.indices[f * 3 + 2]) + (f + 1 == faces ? ";;\n" : ";,\n");
    }
    return s;
  };
  x += face_list();
  x += "MeshNormals {\n" + std::to_string(model.vertices.size()) + ";\n";
  for (size_t i = 0; i < model.vertices.size(); ++i) {
    const auto& n = model.vertices[i].normal;
    x += Num(n.x) + ";" + Num(n.y) + ";" + Num(n.z) + (i + 1 == model.vertices.size() ? ";;\n" : ";,\n");
  }
  x += face_list() + "}\n";
  x += "MeshTextureCoords {\n" + std::to_string(model.vertices.size()) + ";\n";
  for (size_t i = 0; i < model.vertices.size(); ++i) {
    const auto& uv = model.vertices[i].uv;
    x += Num(uv.x) + ";" + Num(uv.y) + (i + 1 == model.vertices.size() ? ";;\n" : ";,\n");
  }
  x += "}\n";
  std::vector<int> face_material(faces, 0);
  for (size_t m = 0; m < model.materials.size(); ++m) {
    const auto& mat = model.materials[m];
    for (uint32_t f = mat.index_offset / 3; f < (mat.index_offset + mat.index_count) / 3; ++f) {
      face_material[f] = static_cast<int>(m);
    }
  }
  x += "MeshMaterialList {\n" + std::to_string(std::max<size_t>(model.materials.size(), 1)) + ";\n" +
       std::to_string(faces) + ";\n";
  for (size_t f = 0; f < faces; ++f) x += std::to_string(face_material[f]) + (f + 1 == faces ? ";;\n" : ",\n");
  for (const platform::ModelMaterial& m : model.materials) {
    x += "Material " + ident(m.name) + " {\n";
    x += Num(m.diffuse.r) + ";" + Num(m.diffuse.g) + ";" + Num(m.diffuse.b) + ";" + Num(m.diffuse.a) + ";;\n";
    x += Num(m.specular_power) + ";\n";
    x += Num(m.specular.r) + ";" + Num(m.specular.g) + ";" + Num(m.specular.b) + ";;\n";
    x += Num(m.emissive.r) + ";" + Num(m.emissive.g) + ";" + Num(m.emissive.b) + ";;\n";
    if (m.texture >= 0) x += "TextureFilename {\n\"" + model.textures[m.texture].file_name + "\";\n}\n";
    x += "}\n";
  }
  x += "}\n";  // material list
  // Skin weights against the frames below the root, when the model has any.
  for (size_t b = 0; b < model.frames.size(); ++b) {
    std::vector<std::pair<size_t, float>> weights;
    for (size_t i = 0; i < model.vertices.size(); ++i) {
      const auto& v = model.vertices[i];
      for (int k = 0; k < 4; ++k) {
        if (v.weights[k] > 0.0f && v.bones[k] == b) weights.emplace_back(i, v.weights[k]);
      }
    }
    if (weights.empty()) continue;
    x += "SkinWeights {\n\"" + frame_names[b] + "\";\n" + std::to_string(weights.size()) + ";\n";
    for (size_t i = 0; i < weights.size(); ++i) x += std::to_string(weights[i].first) + (i + 1 == weights.size() ? ";\n" : ",\n");
    for (size_t i = 0; i < weights.size(); ++i) x += Num(weights[i].second) + (i + 1 == weights.size() ? ";\n" : ",\n");
    const glm::mat4 offset = b < model.inverse_bind_world.size() ? model.inverse_bind_world[b] : glm::mat4(1.0f);
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) x += Num(offset[c][r]) + (c == 3 && r == 3 ? ";;\n" : ",");
    }
    x += "}\n";
  }
  x += "}\n";  // mesh
  // The model's frames, nested as their parents say.
  std::function<void(int)> frame = [&](int b) {
     x += "Frame " + frame_names[b] + " {\n" + matrix(model.frames[b].bind_local);
    for (size_t c = 0; c < model.frames.size(); ++c) {
      if (model.frames[c].parent == b) frame(static_cast<int>(c));
    }
    x += "}\n";
  };
  for (size_t b = 0; b < model.frames.size(); ++b) {
    if (model.frames[b].parent < 0) frame(static_cast<int>(b));
  }
  x += "}\n";  // root frame
  return x;
}

Bytes WriteVmd(const platform::Motion& motion) {
  Out o;
  std::string header = "Vocaloid Motion Data 0002";
  header.resize(30, '\0');
  o.Raw(header);
  o.Fixed(motion.model_name, 20);
  uint32_t keys = 0;
  for (const auto& t : motion.tracks) keys += static_cast<uint32_t>(t.keys.size());
  o.U32(keys);
  for (const platform::BoneTrack& track : motion.tracks) {
    for (const platform::BoneKey& k : track.keys) {
      o.Fixed(track.bone_name, 15);
      o.U32(k.frame);
      o.Vec3(k.position);
      o.F32(k.rotation.x);
      o.F32(k.rotation.y);
      o.F32(k.rotation.z);
      o.F32(k.rotation.w);
      uint8_t base[16];
      for (int c = 0; c < 4; ++c) {
        base[c] = k.curves[c].x1;
        base[4 + c] = k.curves[c].y1;
        base[8 + c] = k.curves[c].x2;
        base[12 + c] = k.curves[c].y2;
      }
      for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < 16; ++i) o.U8(i + r < 16 ? base[i + r] : 0);
      }
    }
  }
  o.U32(0);  // morph keys
  o.U32(0);  // camera keys
  o.U32(0);  // light keys
  o.U32(0);  // shadow keys
  return o.bytes;
}

void Image::Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const size_t i = (size_t(y) * width + x) * 4;
  rgba[i] = r;
  rgba[i + 1] = g;
  rgba[i + 2] = b;
  rgba[i + 3] = a;
}

Bytes WriteTga(const Image& image) {
  Out o;
  o.U8(0);
  o.U8(0);
  o.U8(2);  // uncompressed true colour
  for (int i = 0; i < 5; ++i) o.U8(0);
  o.U16(0);
  o.U16(0);
  o.U16(static_cast<uint16_t>(image.width));
  o.U16(static_cast<uint16_t>(image.height));
  o.U8(32);
  o.U8(0x28);  // 8 alpha bits, rows from the top
  for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    o.U8(image.rgba[i + 2]);
    o.U8(image.rgba[i + 1]);
    o.U8(image.rgba[i]);
    o.U8(image.rgba[i + 3]);
  }
  return o.bytes;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace modelgen
