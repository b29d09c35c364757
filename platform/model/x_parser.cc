#include "platform/model/x_parser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/format.hpp>
#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "common/logger.h"
#include "common/unicode.h"
#include "platform/model/byte_reader.h"
#include "platform/model/mszip.h"
#include "platform/model/x_binary_tokenizer.h"
#include "platform/model/x_text_tokenizer.h"

namespace platform {
namespace {

constexpr size_t kHeaderSize = 16;  // "xof 0303txt 0032"
constexpr size_t kMaxXFileSize = 64u << 20;
// The compressed forms unpack to no more than a plain X file may hold: packing makes a file
// smaller, not its content larger. The announced size is checked before anything is unpacked,
// and the unpacking stops at it.
constexpr size_t kMaxUnpackedSize = kMaxXFileSize;
constexpr int kMaxDepth = 64;

[[noreturn]] void Fail(const std::string& message) { throw ModelFormatError("X: " + message); }

// One data object of the file: its numbers and strings in order, and its nested objects and
// references ("{ Name }") in order.
struct XObject {
  std::string type;
  std::string name;
  // Each number as a float, which is what every value but a count or an index is read as, and
  // the exact value beside it where the float would decide a count or an index otherwise (an
  // integer that a float cannot hold, or a fraction that rounds to an integer): half the memory
  // of doubles, for the same reading.
  std::vector<float> numbers;
  std::vector<std::pair<size_t, double>> exact;  // (index into numbers, value), in order

  void AddNumber(double v) {
    const float f = static_cast<float>(v);
    const double back = f;
    if (back != v && !std::isnan(v) && (v == std::floor(v) || back == std::floor(back))) {
      exact.emplace_back(numbers.size(), v);
    }
    numbers.push_back(f);
  }
  std::vector<std::string> strings;
  struct Entry {
    std::unique_ptr<XObject> object;
    std::string reference;  // set when the entry is a reference
  };
  std::vector<Entry> children;
};

using Kind = XTokenKind;

[[noreturn]] void FailAt(const XTokenizer& tokens, const XToken& t, const std::string& message) {
  Fail(tokens.Where(t) + ": " + message);
}

void SkipBlock(XTokenizer& tokens) {
  // The opening brace is taken; skip to its partner.
  int depth = 1;
  while (depth > 0) {
    const auto t = tokens.Take();
    if (t.kind == Kind::kEnd) FailAt(tokens, t, "file ends inside a block");
    depth += t.kind == Kind::kOpen ? 1 : t.kind == Kind::kClose ? -1 : 0;
  }
}

std::unique_ptr<XObject> ParseObject(XTokenizer& tokens, std::string type, int depth);

// After the type word: an optional name, '{', an optional GUID, the body, '}'.
std::unique_ptr<XObject> ParseObject(XTokenizer& tokens, std::string type, int depth) {
  if (depth > kMaxDepth) FailAt(tokens, tokens.Peek(), "objects nested too deeply");
  auto object = std::make_unique<XObject>();
  object->type = std::move(type);
  if (tokens.Peek().kind == Kind::kWord || tokens.Peek().kind == Kind::kNumber) {
    object->name = std::string(tokens.Take().text);
  }
  if (tokens.Take().kind != Kind::kOpen) FailAt(tokens, tokens.Peek(), "'{' expected after " + object->type);
  if (tokens.Peek().kind == Kind::kGuid) tokens.Take();
  while (true) {
    const auto t = tokens.Take();
    switch (t.kind) {
      case Kind::kEnd: FailAt(tokens, t, "file ends inside " + object->type);
      case Kind::kClose: return object;
      case Kind::kNumber: object->AddNumber(t.number); break;
      case Kind::kString: object->strings.emplace_back(t.text); break;
      case Kind::kGuid: break;
      case Kind::kOpen: {
        // A reference: "{ Name }" or "{ Name <GUID> }" or "{ <GUID> }".
        XObject::Entry entry;
        while (tokens.Peek().kind != Kind::kClose) {
          const auto r = tokens.Take();
          if (r.kind == Kind::kWord || r.kind == Kind::kNumber) {
            entry.reference = std::string(r.text);
          } else if (r.kind != Kind::kGuid) {
            FailAt(tokens, r, "malformed reference");
          }
        }
        tokens.Take();
        object->children.push_back(std::move(entry));
        break;
      }
      case Kind::kWord: {
        XObject::Entry entry;
        entry.object = ParseObject(tokens, std::string(t.text), depth + 1);
        object->children.push_back(std::move(entry));
        break;
      }
    }
  }
}

// Reads the numbers of an object in order, each checked.
class Numbers {
 public:
  explicit Numbers(const XObject& object) : object_(object) {}
  double Next() {
    if (index_ >= object_.numbers.size()) {
      Fail(object_.type + " " + object_.name + ": fewer values than its counts announce");
    }
    if (exact_ < object_.exact.size() && object_.exact[exact_].first == index_) {
      ++index_;
      return object_.exact[exact_++].second;
    }
    return object_.numbers[index_++];
  }
  float Float() { return static_cast<float>(Next()); }
  // A whole number from 0 to limit.
  uint32_t Index(uint64_t limit, std::string_view what) {
    const double v = Next();
    if (!(v >= 0.0) || v > static_cast<double>(limit) || v != std::floor(v)) {
      Fail((boost::format("%s %s: %s %g out of range 0 to %u") % object_.type % object_.name %
            what % v % limit)
               .str());
    }
    return static_cast<uint32_t>(v);
  }
  // A count of records of per_record numbers each, which must still be there.
  uint32_t Count(size_t per_record, std::string_view what) {
    const size_t left = object_.numbers.size() - std::min(index_, object_.numbers.size());
    return Index(per_record == 0 ? left : left / per_record, what);
  }

 private:
  const XObject& object_;
  size_t index_ = 0;
  size_t exact_ = 0;  // the next entry of object_.exact
};

glm::mat4 ReadMatrix(const XObject& object) {
  Numbers n(object);
  glm::mat4 m(1.0f);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      const float v = n.Float();
      if (!std::isfinite(v)) Fail(object.type + ": matrix value is not a finite number");
      m[c][r] = v;  // rows of the file's row-vector matrix are our columns
    }
  }
  return m;
}

const XObject* FindChild(const XObject& object, std::string_view type) {
  for (const auto& e : object.children) {
    if (e.object && e.object->type == type) return e.object.get();
  }
  return nullptr;
}

// The faces of a mesh or of its normals: the corners of every face in one list. Each face and
// each corner takes one of the object's numbers, so the lists are never longer than the numbers
// that the file holds.
class Faces {
 public:
  size_t size() const { return first_.size() - 1; }
  bool empty() const { return size() == 0; }
  std::span<const uint32_t> Corners(size_t face) const {
    return std::span<const uint32_t>(corners_).subspan(first_[face], first_[face + 1] - first_[face]);
  }
  void clear() { *this = Faces(); }

  static Faces Read(Numbers& n, uint32_t vertex_count, std::string_view what) {
    Faces faces;
    const uint32_t face_count = n.Count(1, what);
    faces.first_.reserve(size_t{face_count} + 1);
    for (uint32_t f = 0; f < face_count; ++f) {
      // The corner count and its corners, each one number.
      const uint32_t corners = n.Count(1, "corner count");
      if (corners > 0 && vertex_count == 0) Fail(std::string(what) + " name vertices of an empty list");
      for (uint32_t c = 0; c < corners; ++c) faces.corners_.push_back(n.Index(vertex_count - 1, "vertex index"));
      faces.first_.push_back(static_cast<uint32_t>(faces.corners_.size()));
    }
    return faces;
  }

 private:
  std::vector<uint32_t> first_{0};  // where each face's corners begin, and where the last ends
  std::vector<uint32_t> corners_;
};

class XModelBuilder {
 public:
  explicit XModelBuilder(ModelData& model) : model_(model) {}

  void Build(const XObject& root) {
    for (const auto& e : root.children) {
      if (!e.object) continue;
      if (e.object->type == "Material" && !e.object->name.empty()) {
        named_materials_[e.object->name] = e.object.get();
      }
    }
    // Frames first (every frame exists before meshes name them in their skin weights).
    for (const auto& e : root.children) {
      if (e.object && e.object->type == "Frame") AddFrame(*e.object, -1, glm::mat4(1.0f));
    }
    for (const auto& [mesh, frame] : meshes_) AddMesh(*mesh, frame);
    for (const auto& e : root.children) {
      if (e.object && e.object->type == "Mesh") AddMesh(*e.object, RootFrame());
    }
  }

 private:
  void AddFrame(const XObject& frame, int parent, const glm::mat4& parent_world) {
    if (model_.frames.size() >= 0xFFFF) Fail("more than 65535 frames");
    const int index = static_cast<int>(model_.frames.size());
    ModelFrame f;
    f.name = unicode::AnsiToUtf8(frame.name);
    f.parent = parent;
    if (const XObject* m = FindChild(frame, "FrameTransformMatrix")) f.bind_local = ReadMatrix(*m);
    model_.frames.push_back(f);
    const glm::mat4 world = parent_world * f.bind_local;
    frame_world_.push_back(world);
    for (const auto& e : frame.children) {
      if (!e.object) continue;
      if (e.object->type == "Frame") AddFrame(*e.object, index, world);
      if (e.object->type == "Mesh") meshes_.emplace_back(e.object.get(), index);
    }
  }

  int RootFrame() {
    if (root_frame_ < 0) {
      if (model_.frames.size() >= 0xFFFF) Fail("more than 65535 frames");
      root_frame_ = static_cast<int>(model_.frames.size());
      model_.frames.push_back(ModelFrame{"", -1, glm::vec3(0.0f), glm::mat4(1.0f)});
      frame_world_.push_back(glm::mat4(1.0f));
    }
    return root_frame_;
  }

  const XObject* MaterialOf(const XObject::Entry& e) const {
    if (e.object) return e.object->type == "Material" ? e.object.get() : nullptr;
    const auto it = named_materials_.find(e.reference);
    if (it == named_materials_.end()) Fail("material list names the unknown material " + e.reference);
    return it->second;
  }

  ModelMaterial ReadMaterial(const XObject* material) {
    ModelMaterial m;
    if (!material) return m;
    Numbers n(*material);
    m.name = unicode::AnsiToUtf8(material->name);
    m.diffuse = glm::vec4{n.Float(), n.Float(), n.Float(), n.Float()};
    m.specular_power = n.Float();
    m.specular = glm::vec3{n.Float(), n.Float(), n.Float()};
    m.emissive = glm::vec3{n.Float(), n.Float(), n.Float()};
    m.ambient = glm::vec3(m.diffuse);
    if (const XObject* t = FindChild(*material, "TextureFilename"); t && !t->strings.empty()) {
      if (!t->strings[0].empty()) m.texture = model_.AddTexture(unicode::AnsiToUtf8(t->strings[0]));
    }
    return m;
  }

  void AddMesh(const XObject& mesh, int frame) {
    Numbers n(mesh);
    const uint32_t vertex_count = n.Count(3, "vertex count");
    std::vector<glm::vec3> positions(vertex_count);
    const glm::mat4& world = frame_world_[frame];
    for (glm::vec3& p : positions) {
      // Braces: the three reads happen in order.
      const glm::vec3 local{n.Float(), n.Float(), n.Float()};
      p = glm::vec3(world * glm::vec4(local, 1.0f));
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
        Fail("Mesh " + mesh.name + ": vertex position is not a finite number");
      }
    }
    const Faces faces = Faces::Read(n, vertex_count, "faces");

    // Normals: their own list with faces of their own, corner by corner.
    std::vector<glm::vec3> normals;
    Faces normal_faces;
    if (const XObject* mn = FindChild(mesh, "MeshNormals")) {
      Numbers nn(*mn);
      const uint32_t count = nn.Count(3, "normal count");
      normals.resize(count);
      const glm::mat3 normal_matrix = glm::transpose(glm::inverse(glm::mat3(world)));
      for (glm::vec3& v : normals) {
        v = normal_matrix * glm::vec3{nn.Float(), nn.Float(), nn.Float()};
        const float len = glm::length(v);
        v = len > 0.0f && std::isfinite(len) ? v / len : glm::vec3(0.0f, 1.0f, 0.0f);
      }
      normal_faces = Faces::Read(nn, count, "normal faces");
      if (normal_faces.size() != faces.size()) normal_faces.clear();
    }
    std::vector<glm::vec2> uvs;
    if (const XObject* tc = FindChild(mesh, "MeshTextureCoords")) {
      Numbers nt(*tc);
      const uint32_t count = nt.Count(2, "texture coordinate count");
      if (count == vertex_count) {
        uvs.resize(count);
        for (glm::vec2& uv : uvs) uv = glm::vec2{nt.Float(), nt.Float()};
      }
    }

    // Materials: one number per face into the list's materials.
    std::vector<const XObject*> materials;
    std::vector<uint32_t> face_material(faces.size(), 0);
    if (const XObject* list = FindChild(mesh, "MeshMaterialList")) {
      for (const auto& e : list->children) {
        if (e.object && e.object->type != "Material") continue;
        materials.push_back(MaterialOf(e));
      }
      Numbers nl(*list);
      const uint32_t declared = nl.Index(0xFFFF, "material count");
      const uint32_t count = nl.Count(1, "face material count");
      if (materials.empty()) materials.resize(std::max<uint32_t>(declared, 1), nullptr);
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t m = nl.Index(materials.size() - 1, "face material");
        if (i < faces.size()) face_material[i] = m;
      }
      // A shorter list repeats its last entry for the remaining faces.
      if (count > 0) {
        for (size_t i = count; i < faces.size(); ++i) face_material[i] = face_material[count - 1];
      }
    }
    if (materials.empty()) materials.push_back(nullptr);

    // Skin weights: up to four strongest frames per vertex; others follow the mesh's frame.
    std::vector<std::vector<std::pair<float, uint16_t>>> influences(vertex_count);
    for (const auto& e : mesh.children) {
      if (!e.object || e.object->type != "SkinWeights") continue;
      const XObject& skin = *e.object;
      if (skin.strings.empty()) Fail("SkinWeights without a frame name");
      const int bone = model_.FindFrame(unicode::AnsiToUtf8(skin.strings[0]));
      if (bone < 0) Fail("SkinWeights names the unknown frame " + skin.strings[0]);
      Numbers ns(skin);
      const uint32_t count = ns.Count(2, "weight count");
      if (count > 0 && vertex_count == 0) Fail("SkinWeights of a mesh without vertices");
      std::vector<uint32_t> which(count);
      for (uint32_t& w : which) w = ns.Index(vertex_count - 1, "skin vertex");
      for (uint32_t w : which) {
        const float weight = ns.Float();
        if (weight > 0.0f && influences[w].size() < 64) {
          influences[w].emplace_back(weight, static_cast<uint16_t>(bone));
        }
      }
    }

    // Vertices per (position, normal) pair; triangles per material in file order.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> made;
    std::vector<std::vector<uint32_t>> triangles(materials.size());
    const uint32_t no_normal = 0xFFFFFFFFu;
    for (size_t fi = 0; fi < faces.size(); ++fi) {
      const std::span<const uint32_t> face = faces.Corners(fi);
      if (face.size() < 3) continue;
      std::span<const uint32_t> nf;
      if (!normal_faces.empty()) nf = normal_faces.Corners(fi);
      const bool has_normals = !nf.empty() && nf.size() == face.size();
      std::vector<uint32_t> out(face.size());
      for (size_t c = 0; c < face.size(); ++c) {
        const uint32_t p = face[c];
        const uint32_t nrm = has_normals ? nf[c] : no_normal;
        const auto [it, added] = made.emplace(std::make_pair(p, nrm), 0);
        if (added) {
          it->second = static_cast<uint32_t>(model_.vertices.size());
          ModelVertex v;
          v.position = positions[p];
          v.normal = nrm == no_normal ? glm::vec3(0.0f, 1.0f, 0.0f) : normals[nrm];
          if (!uvs.empty()) v.uv = uvs[p];
          auto& inf = influences[p];
          if (inf.empty()) {
            v.bones = {static_cast<uint16_t>(frame), 0, 0, 0};
            v.weights = glm::vec4(1.0f, 0.0f, 0.0f, 0.0f);
          } else {
            std::stable_sort(inf.begin(), inf.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            v.weights = glm::vec4(0.0f);
            for (size_t k = 0; k < inf.size() && k < 4; ++k) {
              v.bones[k] = inf[k].second;
              v.weights[static_cast<int>(k)] = inf[k].first;
            }
          }
          model_.vertices.push_back(v);
          if (model_.vertices.size() > 0xFFFFFFF0u) Fail("too many vertices");
        }
        out[c] = it->second;
      }
      auto& list = triangles[face_material[fi]];
      for (size_t c = 1; c + 1 < out.size(); ++c) {
        list.insert(list.end(), {out[0], out[c], out[c + 1]});
      }
      // Faces without a normal list get the face's own normal on new vertices.
      if (!has_normals) {
        const glm::vec3 a = model_.vertices[out[0]].position;
        const glm::vec3 b = model_.vertices[out[1]].position;
        const glm::vec3 c = model_.vertices[out[2]].position;
        glm::vec3 normal = glm::cross(b - a, c - a);
        const float len = glm::length(normal);
        if (len > 0.0f && std::isfinite(len)) {
          for (uint32_t k : out) model_.vertices[k].normal = normal / len;
        }
      }
    }
    for (size_t m = 0; m < materials.size(); ++m) {
      if (triangles[m].empty()) continue;
      ModelMaterial mat = ReadMaterial(materials[m]);
      mat.index_offset = static_cast<uint32_t>(model_.indices.size());
      mat.index_count = static_cast<uint32_t>(triangles[m].size());
      model_.indices.insert(model_.indices.end(), triangles[m].begin(), triangles[m].end());
      model_.materials.push_back(std::move(mat));
    }
  }

  ModelData& model_;
  std::map<std::string, const XObject*> named_materials_;
  std::vector<std::pair<const XObject*, int>> meshes_;
  std::vector<glm::mat4> frame_world_;
  int root_frame_ = -1;
};

// The templates and data objects at the top of a file; templates are skipped.
XObject ParseTopLevel(XTokenizer& tokens) {
  XObject root;
  root.type = "file";
  while (tokens.Peek().kind != Kind::kEnd) {
    const auto t = tokens.Take();
    if (t.kind != Kind::kWord) FailAt(tokens, t, "an object type expected");
    if (t.text == "template") {
      while (tokens.Peek().kind != Kind::kOpen) {
        if (tokens.Take().kind == Kind::kEnd) FailAt(tokens, t, "file ends in a template");
      }
      tokens.Take();
      SkipBlock(tokens);
      continue;
    }
    XObject::Entry entry;
    entry.object = ParseObject(tokens, std::string(t.text), 1);
    root.children.push_back(std::move(entry));
  }
  return root;
}

}  // namespace

ModelData ParseX(std::span<const uint8_t> file) {
  if (file.size() > kMaxXFileSize) {
    Fail((boost::format("file of %u bytes is larger than the limit of %u bytes") % file.size() %
          kMaxXFileSize)
             .str());
  }
  if (file.size() < kHeaderSize || std::memcmp(file.data(), "xof ", 4) != 0) {
    Fail("not an X file (no \"xof \" signature)");
  }
  const std::string_view header(reinterpret_cast<const char*>(file.data()), kHeaderSize);
  const std::string_view form = header.substr(8, 4);
  const bool binary = form == "bin " || form == "bzip";
  const bool packed = form == "tzip" || form == "bzip";
  if (!binary && !packed && form != "txt ") {
    Fail("unknown form \"" + EscapeLogText(form) + "\" (neither txt, bin, tzip nor bzip)");
  }
  const std::string_view float_size = header.substr(12, 4);
  if (binary && float_size != "0032" && float_size != "0064") {
    Fail("float size \"" + EscapeLogText(float_size) + "\" is neither 0032 nor 0064");
  }

  // The compressed forms unpack, behind a copy of the header, into the file they hold.
  std::vector<uint8_t> unpacked;
  std::span<const uint8_t> whole = file;
  if (packed) {
    ByteReader in(file, "X");
    in.Skip(kHeaderSize);
    const uint32_t announced = in.U32();  // of the whole unpacked file, header included
    if (announced > kMaxUnpackedSize) {
      Fail((boost::format("unpacks to %u bytes, more than the limit of %u bytes") % announced %
            kMaxUnpackedSize)
               .str());
    }
    unpacked.assign(file.begin(), file.begin() + kHeaderSize);
    const size_t body = InflateMsZip(in, announced, unpacked);
    // Some writers leave the header out of the size.
    if (body + kHeaderSize != announced && body != announced) {
      Fail((boost::format("unpacks to %u bytes, not the %u it announces") % (body + kHeaderSize) %
            announced)
               .str());
    }
    whole = unpacked;
  }

  std::unique_ptr<XTokenizer> tokens;
  if (binary) {
    tokens = std::make_unique<XBinaryTokenizer>(whole, float_size == "0064" ? 64 : 32);
  } else {
    tokens = std::make_unique<XTextTokenizer>(std::string_view(
        reinterpret_cast<const char*>(whole.data()) + kHeaderSize, whole.size() - kHeaderSize));
  }
  const XObject root = ParseTopLevel(*tokens);

  ModelData model;
  model.format = ModelFormat::kX;
  XModelBuilder(model).Build(root);
  if (model.vertices.empty()) Fail("no mesh with vertices");
  model.Finish();
  return model;
}

}  // namespace platform
