// The binary and compressed forms of .x files read as their text form does (the generated stage
// and a hand-made cube with templates, references and textures), fail cleanly when cut or when a
// count or size lies, and texture names of the author's machine find the file beside the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <unistd.h>
#include <zlib.h>

#include "platform/model/byte_reader.h"
#include "platform/model/collision_mesh.h"
#include "platform/model/model_file.h"
#include "platform/model/x_parser.h"
#include "tests/platform/model/test_models.h"
#include "tests/platform/model/x_forms.h"
#include "tests/support/temp_dir.h"
#include "tools/modelgen/file_writers.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using modeltest::XForm;
using modeltest::XInForm;

// A cube of six quads on a frame raised by 2: a template, a material named at the top and
// referenced, one inside the list, an absolute texture name and a plain one.
std::string CubeText(const std::string& vertex_count = "8") {
  // The vertex count is spliced in as text while eight vertices are listed, so CubeText("80")
  // announces more vertices than it holds; the raw string keeps the single backslashes of the
  // absolute texture name.
  return R"(xof 0303txt 0032
template Vector {
 <3D82AB5E-62DA-11cf-AB39-0020AF71E433>
 FLOAT x;
 FLOAT y;
 FLOAT z;
}
template MeshFace {
 <3D82AB5F-62DA-11cf-AB39-0020AF71E433>
 DWORD nFaceVertexIndices;
 array DWORD faceVertexIndices[nFaceVertexIndices];
}
// the floor's material
Material Floor {
 0.800000;0.700000;0.600000;1.000000;;
 12.500000;
 0.250000;0.250000;0.250000;;
 0.000000;0.000000;0.100000;;
 TextureFilename { "C:\models\stage\floor.tga"; }
}
Frame Stage {
 FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,2.0,0.0,1.0;; }
 Mesh Cube {
  )" + vertex_count + R"(;
  -1.0;-1.0;-1.0;, 1.0;-1.0;-1.0;, 1.0;1.0;-1.0;, -1.0;1.0;-1.0;,
  -1.0;-1.0;1.0;, 1.0;-1.0;1.0;, 1.0;1.0;1.0;, -1.0;1.0;1.0;;
  6;
  4;0,3,2,1;, 4;4,5,6,7;, 4;0,4,7,3;, 4;1,2,6,5;, 4;3,7,6,2;, 4;0,1,5,4;;
  MeshNormals {
   6; 0.0;0.0;-1.0;, 0.0;0.0;1.0;, -1.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;, 0.0;-1.0;0.0;;
   6; 4;0,0,0,0;, 4;1,1,1,1;, 4;2,2,2,2;, 4;3,3,3,3;, 4;4,4,4,4;, 4;5,5,5,5;;
  }
  MeshTextureCoords {
   8; 0.0;1.0;, 1.0;1.0;, 1.0;0.0;, 0.0;0.0;, 0.0;1.0;, 1.0;1.0;, 1.0;0.0;, 0.0;0.0;;
  }
  MeshMaterialList {
   2; 6; 0,0,0,0,1,1;;
   { Floor }
   Material Wall {
    0.5;0.5;0.5;0.5;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;
    TextureFilename { "wall.tga"; }
   }
  }
 }
}
)";
}

platform::ModelData Parse(const Bytes& file) { return platform::ParseX(file); }

// Returns the parse error's text, or an empty string when the file parses; exceptions of other
// types are not caught and fail the test.
std::string ErrorOf(const Bytes& file) {
  try {
    platform::ParseX(file);
  } catch (const platform::ModelFormatError& e) {
    return e.what();
  }
  return {};
}

// A negative texture index means the material has none, shown as an empty name.
std::string TextureOf(const platform::ModelData& m, const platform::ModelMaterial& mat) {
  return mat.texture < 0 ? "" : m.textures[mat.texture].file_name;
}

// Everything a client draws and collides with is equal.
void ExpectSameModel(const platform::ModelData& want, const platform::ModelData& got) {
  // Values are compared with ==, so every form must give bit-equal floats; ambient colours, sphere
  // maps and toon names are not compared.
  ASSERT_EQ(got.vertices.size(), want.vertices.size());
  for (size_t i = 0; i < want.vertices.size(); ++i) {
    const auto &a = want.vertices[i], &b = got.vertices[i];
    ASSERT_TRUE(a.position == b.position && a.normal == b.normal && a.uv == b.uv && a.bones == b.bones &&
                a.weights == b.weights)
        << "vertex " << i;
  }
  ASSERT_EQ(got.indices, want.indices);
  ASSERT_EQ(got.materials.size(), want.materials.size());
  for (size_t i = 0; i < want.materials.size(); ++i) {
    const auto &a = want.materials[i], &b = got.materials[i];
    EXPECT_EQ(b.name, a.name) << i;
    EXPECT_EQ(b.diffuse, a.diffuse) << i;
    EXPECT_EQ(b.specular, a.specular) << i;
    EXPECT_EQ(b.specular_power, a.specular_power) << i;
    EXPECT_EQ(b.emissive, a.emissive) << i;
    EXPECT_EQ(TextureOf(got, b), TextureOf(want, a)) << i;
    EXPECT_EQ(b.index_offset, a.index_offset) << i;
    EXPECT_EQ(b.index_count, a.index_count) << i;
  }
  ASSERT_EQ(got.frames.size(), want.frames.size());
  for (size_t i = 0; i < want.frames.size(); ++i) {
    EXPECT_EQ(got.frames[i].name, want.frames[i].name);
    EXPECT_EQ(got.frames[i].parent, want.frames[i].parent);
    EXPECT_EQ(got.frames[i].bind_local, want.frames[i].bind_local);
  }
}

// The second block of a packed file, inflated without the first block's output.
bool SecondBlockInflatesAlone(const Bytes& packed) {
  auto u16 = [&](size_t at) { return static_cast<size_t>(packed[at] | (packed[at + 1] << 8)); };
  // The 16 header bytes and the u32 size put the first block at 20, and its stored packed size at
  // 22 counts CK, so the second block starts 4 plus that size later.
  const size_t second = 20 + 4 + u16(22);
  // A file with fewer than two blocks returns true, which makes the caller's EXPECT_FALSE fail.
  if (second + 6 > packed.size()) return true;
  std::vector<uint8_t> out(u16(second));
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(packed.data() + second + 6);
  // Data starts after the block's four size bytes and CK, and its length is the stored packed size
  // less those 2 signature bytes.
  z.avail_in = static_cast<uInt>(u16(second + 2) - 2);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // Raw inflate with no dictionary reaches the stream end only when the block never refers back
  // into the first block's output.
  const int result = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return result == Z_STREAM_END;
}

// Every form but text, which the tests parse as the reference.
constexpr XForm kOtherForms[] = {XForm::kBinary32, XForm::kBinary64, XForm::kTextZip, XForm::kBinaryZip32,
                                 XForm::kBinaryZip64};

TEST(XForms, CubeReadsTheSameInEveryForm) {
  const std::string text = CubeText();
  const platform::ModelData want = Parse(Bytes(text.begin(), text.end()));
  // Six quads with a normal per side: 24 vertices, 12 triangles; the frame raises them by 2.
  ASSERT_EQ(want.vertices.size(), 24u);
  ASSERT_EQ(want.indices.size(), 36u);
  EXPECT_EQ(want.bounds_min, glm::vec3(-1, 1, -1));
  EXPECT_EQ(want.bounds_max, glm::vec3(1, 3, 1));
  ASSERT_EQ(want.materials.size(), 2u);
  EXPECT_EQ(want.materials[0].name, "Floor");
  // MeshMaterialList gives faces 0 to 3 to Floor: four quads, eight triangles, 24 indices.
  EXPECT_EQ(want.materials[0].index_count, 24u);
  // The parser is expected to turn the backslashes into slashes yet keep the whole absolute name.
  EXPECT_EQ(TextureOf(want, want.materials[0]), "C:/models/stage/floor.tga");
  EXPECT_EQ(TextureOf(want, want.materials[1]), "wall.tga");
  EXPECT_FLOAT_EQ(want.materials[1].diffuse.a, 0.5f);

  for (const XForm form : kOtherForms) {
    SCOPED_TRACE(modeltest::XFormName(form));
    // Small blocks: the cube takes several, each needing the one before as its dictionary.
    const Bytes file = XInForm(text, form, 256);
    if (form == XForm::kTextZip || form == XForm::kBinaryZip32 || form == XForm::kBinaryZip64) {
      EXPECT_FALSE(SecondBlockInflatesAlone(file));
    }
    ExpectSameModel(want, Parse(file));
  }
}

TEST(XForms, GeneratedStageGivesTheSameMeshMaterialsAndCollisionInEveryForm) {
  const Bytes text_file = modeltest::ReadResource(modeltest::kStageX);
  const std::string text(text_file.begin(), text_file.end());
  const platform::ModelData want = Parse(text_file);
  const glm::mat4 scale = glm::scale(glm::mat4(1.0f), glm::vec3(20.0f));
  // Both collision meshes use the same scale of 20 and the same {64, 16, 64} argument, so a
  // difference can come only from the parsed models.
  const platform::CollisionMesh want_mesh = platform::CollisionMesh::FromModel(want, scale, {64, 16, 64});
  // Vertical segments over the whole stage and slanted ones through it.
  std::vector<std::pair<glm::vec3, glm::vec3>> segments;
  const glm::vec3 lo = want_mesh.bounds_min(), hi = want_mesh.bounds_max();
  for (int i = 0; i <= 40; ++i) {
    for (int k = 0; k <= 40; ++k) {
      // 41 by 41 points with offsets 0.37 and 0.61 keep every x and z strictly inside the bounds;
      // two segments per point give 3362 in all.
      const float x = lo.x + (hi.x - lo.x) * (i + 0.37f) / 41, z = lo.z + (hi.z - lo.z) * (k + 0.61f) / 41;
      segments.push_back({{x, hi.y + 10, z}, {x, lo.y - 10, z}});
      segments.push_back({{x, hi.y + 10, z}, {-x * 0.5f, lo.y - 10, z + 30}});
    }
  }
  int hits = 0;
  for (const auto& [a, b] : segments) hits += want_mesh.Line(a, b).hit;
  // More than 1000 hits are required so that the comparison below covers real hits, not only
  // misses.
  ASSERT_GT(hits, 1000);

  for (const XForm form : kOtherForms) {
    SCOPED_TRACE(modeltest::XFormName(form));
    // Uses the default 32 KiB blocks, unlike the cube tests' 256.
    const platform::ModelData got = Parse(XInForm(text, form));
    ExpectSameModel(want, got);
    const platform::CollisionMesh mesh = platform::CollisionMesh::FromModel(got, scale, {64, 16, 64});
    ASSERT_EQ(mesh.polygon_count(), want_mesh.polygon_count());
    for (const auto& [a, b] : segments) {
      const platform::LineHit w = want_mesh.Line(a, b), g = mesh.Line(a, b);
      // Hit, polygon, position and normal must match exactly for each of the 3362 segments.
      ASSERT_TRUE(w.hit == g.hit && w.polygon == g.polygon && w.position == g.position && w.normal == g.normal)
          << a.x << "," << a.z;
    }
  }
}

TEST(XForms, EveryCutOfABinaryOrPackedFileFails) {
  // The cube's frame holds everything: a file cut anywhere before its last byte ends inside it,
  // inside a record or inside a packed block.
  const std::string text = CubeText();
  for (const XForm form : kOtherForms) {
    SCOPED_TRACE(modeltest::XFormName(form));
    const Bytes file = XInForm(text, form, 256);
    ASSERT_EQ(ErrorOf(file), "");
    // Every prefix from 0 bytes to one byte short is parsed, so the run time grows with the square
    // of the file size.
    for (size_t n = 0; n < file.size(); ++n) {
      ASSERT_NE(ErrorOf(Bytes(file.begin(), file.begin() + n)), "") << "cut at " << n << " was read";
    }
  }
}

// The offset of the first occurrence of the bytes.
size_t Find(const Bytes& file, const Bytes& what) {
  const auto it = std::search(file.begin(), file.end(), what.begin(), what.end());
  // Throwing when the pattern is absent makes a case fail instead of patching a wrong offset.
  if (it == file.end()) throw std::logic_error("pattern not in the file");
  return static_cast<size_t>(it - file.begin());
}
// Patch16 and Patch32 overwrite a little-endian value in place, in the layout the writers use.
void Patch16(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 2; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Binary is the cube in 32-bit binary; Packed is that binary in 256-byte blocks, so it has several
// blocks.
Bytes Binary() { return XInForm(CubeText(), XForm::kBinary32); }
Bytes Packed() { return XInForm(CubeText(), XForm::kBinaryZip32, 256); }
// Binary tokens: a float list of 16 (the frame's matrix), a name "Frame", a string "C:\...".
const Bytes kMatrixList = {7, 0, 16, 0, 0, 0};
const Bytes kFrameName = {1, 0, 5, 0, 0, 0, 'F', 'r', 'a', 'm', 'e'};
const Bytes kPathString = {2, 0, 25, 0, 0, 0, 'C', ':'};
// Packed: the first block's sizes, signature and data.
constexpr size_t kFirstBlock = 20;

// make builds its file only when the test runs.
struct Case {
  const char* name;
  std::function<Bytes()> make;
  const char* expect;  // part of the error text
};

// Each case takes a good cube file and changes one field or builds one bad file; the integer-list
// pattern is the first list holding the single value 8, the vertex count.
const Case kCases[] = {
    {"unknown form", [] { Bytes b = Binary(); std::memcpy(b.data() + 8, "bim ", 4); return b; }, "unknown form"},
    {"binary float size", [] { Bytes b = Binary(); std::memcpy(b.data() + 12, "0016", 4); return b; }, "float size"},
    {"binary float list count beyond the file",
     [] { Bytes b = Binary(); Patch32(b, Find(b, kMatrixList) + 2, 0x7FFFFFFF); return b; }, "float list count"},
    {"binary integer list count beyond the file",
     [] { Bytes b = Binary(); Patch32(b, Find(b, {6, 0, 1, 0, 0, 0, 8, 0, 0, 0}) + 2, 0x40000000); return b; },
     "integer list count"},
    {"binary name length beyond the file",
     [] { Bytes b = Binary(); Patch32(b, Find(b, kFrameName) + 2, 0xFFFFFFF0); return b; }, "name byte count"},
    {"binary string length beyond the file",
     [] { Bytes b = Binary(); Patch32(b, Find(b, kPathString) + 2, 0x10000); return b; }, "string byte count"},
    {"binary unknown token",
     [] { Bytes b = Binary(); Patch16(b, Find(b, kFrameName), 99); return b; }, "unknown token 99"},
    {"binary vertex count beyond its values", [] { return XInForm(CubeText("80"), XForm::kBinary32); },
     "vertex count 80"},
    {"binary nesting too deep",
     [] {
       // 200 nested frames, none closed; the binary form keeps every brace as a token.
       std::string s = "xof 0303txt 0032\n";
       for (int i = 0; i < 200; ++i) s += "Frame { ";
       return XInForm(s, XForm::kBinary32);
     },
     "nested too deeply"},
    {"packed size announced beyond the limit", [] { Bytes b = Packed(); Patch32(b, 16, 0x20000000); return b; },
     "more than the limit"},
    {"packed size announced short", [] { Bytes b = Packed(); Patch32(b, 16, 100); return b; },
     "beyond the 100 bytes"},
    {"packed size announced long",
     [] {
       Bytes b = Packed();
       // Reads the announced size from its three low bytes, enough for this small file, and adds
       // 100.
       Patch32(b, 16, b[16] + (b[17] << 8) + (b[18] << 16) + 100);
       return b;
     },
     "it announces"},
    {"packed block unpacked size over 32 KiB", [] { Bytes b = Packed(); Patch16(b, kFirstBlock, 40000); return b; },
     "unpacked size 40000"},
    {"packed block packed size over the limit",
     [] { Bytes b = Packed(); Patch16(b, kFirstBlock + 2, 60000); return b; }, "packed size 60000"},
    {"packed block without its signature", [] { Bytes b = Packed(); b[kFirstBlock + 4] = 'X'; return b; }, "CK"},
    {"packed block of bad deflate data", [] { Bytes b = Packed(); b[kFirstBlock + 6] = 0xFF; return b; },
     "bad deflate data"},
    {"packed block unpacks to more than it says",
     [] { Bytes b = Packed(); Patch16(b, kFirstBlock, 255); return b; }, "more than its 255 bytes"},
    {"packed block unpacks to less than it says",
     [] { Bytes b = Packed(); Patch16(b, kFirstBlock, 257); return b; }, "not the 257"},
    {"packed block size disagrees with its data",
     [] {
       Bytes b = Packed();
       // The first block's packed size grows by 5 while its bytes stay the same.
       Patch16(b, kFirstBlock + 2, b[kFirstBlock + 2] + (b[kFirstBlock + 3] << 8) + 5);
       return b;
     },
     "does not match"},
};

TEST(XForms, SizesAndTerminatorsThatWritersWriteDifferentlyAreRead) {
  const std::string text = CubeText();
  const platform::ModelData want = Parse(Bytes(text.begin(), text.end()));
  // A string terminator of four bytes (a u32 token) instead of two.
  Bytes wide = Binary();
  // The path string's token and length take 6 bytes before its 25 bytes of text, so its separator
  // follows directly.
  const size_t terminator = Find(wide, kPathString) + 6 + 25;
  ASSERT_EQ(wide[terminator], 20);  // ';'
  // Two zero bytes after the 2-byte ';' token turn it into the u32 20.
  wide.insert(wide.begin() + terminator + 2, {0, 0});
  ExpectSameModel(want, Parse(wide));
  // Packed sizes without the "CK" signature, and an announced size without the header.
  Bytes packed = Packed();
  size_t blocks = 0;
  for (size_t at = kFirstBlock; at < packed.size(); ++blocks) {
    const size_t size = packed[at + 2] | (packed[at + 3] << 8);
    // The walk advances by the original size, which still matches the data, while each stored size
    // loses the 2 for CK.
    Patch16(packed, at + 2, static_cast<uint32_t>(size - 2));
    at += 4 + size;
  }
  ASSERT_GT(blocks, 2u);
  // The announced size becomes the unpacked binary file's size less its 16-byte header.
  Patch32(packed, 16, static_cast<uint32_t>(Binary().size() - 16));
  ExpectSameModel(want, Parse(packed));
}

class XFormCase : public testing::TestWithParam<Case> {};

TEST_P(XFormCase, RefusedWithItsReason) {
  const Case& c = GetParam();
  // Only a ModelFormatError counts as a refusal; a successful parse leaves the error empty.
  const std::string error = ErrorOf(c.make());
  ASSERT_FALSE(error.empty()) << c.name << " was read";
  EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
}

INSTANTIATE_TEST_SUITE_P(Files, XFormCase, testing::ValuesIn(kCases), [](const auto& info) {
  // gtest allows only letters, digits and underscores in parameter names, so "packed size
  // announced short" becomes packed_size_announced_short.
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(TextureNames, AbsoluteNamesStandForTheirLastPartAndClimbingNamesForNothing) {
  // Absolute names keep their last part, relative ones stay whole, and names that climb, end in a
  // folder, hold a colon in the kept part or are empty give nothing.
  const std::pair<const char*, std::optional<std::string>> kNames[] = {
      {"floor.tga", "floor.tga"},
      {"tex/floor.tga", "tex/floor.tga"},
      {"C:/models/stage/floor.tga", "floor.tga"},
      {"C:\\models\\stage\\floor.tga", "floor.tga"},
      {"d:floor.tga", "floor.tga"},
      {"//server/share/floor.tga", "floor.tga"},
      {"/home/author/floor.tga", "floor.tga"},
      {"C:/models/..", std::nullopt},
      {"C:/models/", std::nullopt},
      {"/srv/a:b.tga", std::nullopt},
      {"../../x.tga", std::nullopt},
      {"..\\..\\x.tga", std::nullopt},
      {"tex/../../x.tga", std::nullopt},
      {"tex:stream.tga", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, want] : kNames) {
    // The optional is compared as a whole, so a refused name must give nullopt, not an empty
    // string.
    EXPECT_EQ(platform::TextureRequestName(name), want) << name;
  }
  // A zero would end the name where the file system reads it.
  EXPECT_EQ(platform::TextureRequestName(std::string_view("x/..\0/y.tga", 11)), std::nullopt);
}

class TextureFolder : public testing::Test {
 protected:
  // Each test gets a fresh temporary folder with the subfolders a/b, where the model files are
  // written.
  void SetUp() override {
    dir_ = temp_.emplace("qqo_x_forms").path();
    fs::create_directories(dir_ / "a" / "b");
  }
  // Resetting the optional ends the TempDir before the next SetUp emplaces a new one.
  void TearDown() override { temp_.reset(); }
  void Write(const fs::path& p, const Bytes& b) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  std::optional<TempDir> temp_;
  fs::path dir_;
};

TEST_F(TextureFolder, AbsoluteNameFindsTheFileBesideTheModelAndClimbingNameIsNotOpened) {
  // The model lies in a/b; "..\..\x.tga" would climb to the folder above a.
  Write(dir_ / "a" / "b" / "floor.tga", {7});
  // x.tga lies two folders above the models, where ..\..\x.tga taken from a/b would reach.
  Write(dir_ / "x.tga", {9});
  std::string text = CubeText();
  text.replace(text.find("wall.tga"), 8, "..\\..\\x.tga");
  // An X model in a binary form, and a PMX model, name the same textures.
  Write(dir_ / "a" / "b" / "cube.x", XInForm(text, XForm::kBinaryZip64, 512));
  platform::ModelData arm = modeltest::ArmModel();
  // The arm gets the same absolute and climbing names, the climbing one as its sphere map.
  arm.textures = {{"C:/models/stage/floor.tga", {}, false}, {"../../x.tga", {}, false}};
  arm.materials[0].sphere_texture = 1;
  Write(dir_ / "a" / "b" / "arm.pmx", modelgen::WritePmx(arm));

  for (const char* model : {"cube.x", "arm.pmx"}) {
    SCOPED_TRACE(model);
    const platform::LoadedModel loaded = platform::LoadModelFile(dir_ / "a" / "b" / model);
    std::map<std::string, Bytes> found;
    for (const auto& t : loaded.data->textures) {
      if (t.found) found[t.file_name] = t.image;
    }
    // Only the absolute name is found, holding the byte 7 of the file beside the model; the 9 of
    // x.tga never appears.
    EXPECT_EQ(found, (std::map<std::string, Bytes>{{"C:/models/stage/floor.tga", {7}}}));
    // Both names stay in the texture list even though one is not found.
    EXPECT_EQ(loaded.data->textures.size(), 2u);
  }

  // What a model loaded from memory asks its callback for.
  std::vector<std::string> asked;
  // The text form, loaded from memory, hands its texture lookups to the callback.
  const Bytes image = XInForm(text, XForm::kText);
  platform::LoadModelImage(image, [&](const std::string& name) -> std::optional<Bytes> {
    asked.push_back(name);
    return std::nullopt;
  });
  // The callback is asked once, for the reduced name floor.tga; the climbing name never reaches
  // it.
  EXPECT_EQ(asked, std::vector<std::string>{"floor.tga"});
}

}  // namespace
