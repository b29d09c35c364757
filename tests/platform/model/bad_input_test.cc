// Files from users: truncated, oversized and malformed model and motion files are refused with
// a ModelFormatError that says what is wrong, never read out of bounds (the suite also runs
// under the fuzzers with AddressSanitizer).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/model/byte_reader.h"
#include "platform/model/model_file.h"
#include "platform/model/pmd_parser.h"
#include "platform/model/pmx_parser.h"
#include "platform/model/vmd_parser.h"
#include "platform/model/x_parser.h"
#include "tests/platform/model/test_models.h"
#include "tools/modelgen/file_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Parser = std::function<void(const Bytes&)>;

// Writes v little-endian, low byte first; 0x7FFFFFFF becomes FF FF FF 7F at offsets at to at+3.
void Patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The error text of a refused file; a file that is read gives the empty text.
std::string ErrorOf(const Parser& parse, const Bytes& file) {
  // Only ModelFormatError is turned into text; any other exception escapes and fails the test.
  try {
    parse(file);
  } catch (const platform::ModelFormatError& e) {
    return e.what();
  }
  return {};
}

// Each wrapper drops the parse result, so all four parsers share one Parser type.
const Parser kPmd = [](const Bytes& b) { platform::ParsePmd(b); };
const Parser kPmx = [](const Bytes& b) { platform::ParsePmx(b); };
const Parser kX = [](const Bytes& b) { platform::ParseX(b); };
const Parser kVmd = [](const Bytes& b) { platform::ParseVmd(b); };

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

platform::Motion SmallMotion() {
  // The motion has one bone track with two keys; in the file that is two bone keys of 111 bytes
  // each.
  return modeltest::OneTrackMotion("左腕", {{0, 0}, {10, 90, 1, 2, 3}});
}

// Every prefix of a file shorter than its required part is refused; longer ones are refused or
// read, but never more than the prefix holds.
void CheckPrefixes(const Parser& parse, const Bytes& file, size_t required) {
  // Every length from 0 to size-1 is tried; prefixes shorter than required must be refused, and
  // longer ones only have to be read without going past the prefix.
  for (size_t n = 0; n < file.size(); ++n) {
    const Bytes prefix(file.begin(), file.begin() + n);
    const std::string error = ErrorOf(parse, prefix);
    if (n < required) {
      ASSERT_FALSE(error.empty()) << "prefix of " << n << " bytes was read";
    }
  }
}

TEST(BadInput, TruncatedFilesAreRefused) {
  const Bytes pmd = modelgen::WritePmd(modeltest::ArmModel());
  // Header 283, vertices 4 + 6 * 38, indices 4 + 12 * 2, material 4 + 70, bones 2 + 2 * 39,
  // IK count 2: the rest of a PMD is optional.
  CheckPrefixes(kPmd, pmd, 699);
  // Exactly 699 bytes is read without error, so 699 is the shortest length that can be read.
  EXPECT_EQ(ErrorOf(kPmd, Bytes(pmd.begin(), pmd.begin() + 699)), "");

  const Bytes pmx = modelgen::WritePmx(modeltest::ArmModel());
  // The last 16 bytes are four 4-byte counts of zero, so a PMX cut anywhere before them must be
  // refused.
  CheckPrefixes(kPmx, pmx, pmx.size() - 16);  // after the bones come four empty counts

  const Bytes vmd = modelgen::WriteVmd(SmallMotion());
  // 30 bytes of signature, 20 of name, 4 of key count and two keys of 111 bytes: 276 bytes.
  CheckPrefixes(kVmd, vmd, 30 + 20 + 4 + 2 * 111);
  // A section that begins must be whole.
  EXPECT_NE(ErrorOf(kVmd, Bytes(vmd.begin(), vmd.end() - 2)), "");

  const std::string x = modelgen::WriteX(modeltest::ArmModel());
  // Any text cut before the mesh's normals begin must be refused.
  CheckPrefixes(kX, Text(x), x.find("MeshNormals"));
}

struct Case {
  const char* name;
  Parser parse;
  std::function<Bytes()> make;
  const char* expect;  // part of the error text
};

// The change is made to the model before it is written, so the file stays well formed in layout
// while its content breaks one rule.
Bytes PmdWith(const std::function<void(platform::ModelData&)>& change) {
  platform::ModelData m = modeltest::ArmModel();
  change(m);
  return modelgen::WritePmd(m);
}
// It overwrites one byte of a valid PMX file.
Bytes PmxPatched(size_t at, uint8_t value) {
  Bytes b = modelgen::WritePmx(modeltest::ArmModel());
  b[at] = value;
  return b;
}

// Each case builds a file that breaks one rule and names a fragment that the error text must
// contain. Offsets follow the generated layouts: PMD vertices are counted at byte 283, and the VMD
// bone keys begin at 54 after the 4-byte count at 50.
const Case kCases[] = {
    {"pmd signature", kPmd, [] { Bytes b = modelgen::WritePmd(modeltest::ArmModel()); b[0] = 'X'; return b; },
     "not a PMD file"},
    {"pmd vertex count beyond the file", kPmd,
     [] { Bytes b = modelgen::WritePmd(modeltest::ArmModel()); Patch32(b, 283, 0x7FFFFFFF); return b; },
     "vertex count"},
    {"pmd index names a missing vertex", kPmd, [] { return PmdWith([](auto& m) { m.indices[4] = 99; }); },
     "names vertex 99"},
    {"pmd index count not a multiple of three", kPmd,
     [] { return PmdWith([](auto& m) { m.indices.resize(11); m.materials[0].index_count = 9; }); },
     "multiple of 3"},
    {"pmd material takes more indices than there are", kPmd,
     [] { return PmdWith([](auto& m) { m.materials[0].index_count = 15; }); }, "material 0 takes 15"},
    {"pmd parents form a cycle", kPmd, [] { return PmdWith([](auto& m) { m.frames[0].parent = 1; }); },
     "cycle"},
    {"pmd parent beyond the bones", kPmd, [] { return PmdWith([](auto& m) { m.frames[1].parent = 5; }); },
     "parent 5"},
    {"pmd vertex names a missing bone", kPmd, [] { return PmdWith([](auto& m) { m.vertices[0].bones[0] = 7; }); },
     "bone 7"},
    {"pmd vertex position not a number", kPmd,
     [] { return PmdWith([](auto& m) { m.vertices[2].position.y = std::numeric_limits<float>::quiet_NaN(); }); },
     "finite"},
    {"pmd bone position infinite", kPmd,
     [] { return PmdWith([](auto& m) { m.frames[1].bind_position.x = INFINITY; }); }, "finite"},
    {"pmd IK chain names a missing bone", kPmd,
     [] { return PmdWith([](auto& m) { m.ik_chains.push_back({0, 9, 1, 0.5f, {{1}}}); }); }, "IK chain"},
    {"pmx signature", kPmx, [] { return PmxPatched(0, 'Q'); }, "not a PMX file"},
    {"pmx text encoding", kPmx, [] { return PmxPatched(9, 2); }, "encoding"},
    {"pmx vertex index size", kPmx, [] { return PmxPatched(11, 3); }, "index size 3"},
    {"pmx bone index size", kPmx, [] { return PmxPatched(14, 0); }, "index size 0"},
    {"pmx name length beyond the file", kPmx, [] { Bytes b = PmxPatched(0, 'P'); Patch32(b, 17, 1u << 30); return b; },
     "text length"},
    {"pmx weight kind", kPmx,
     [] {
       // Header 17 bytes, four texts ("腕テスト", "", "テスト用", "") 32 bytes, vertex count 4,
       // then the first vertex's 8 floats and its weight kind.
       Bytes b = modelgen::WritePmx(modeltest::ArmModel());
       // 17 + 32 + 4 + 32 = 85 is the byte of the first vertex's weight kind.
       b[17 + 32 + 4 + 32] = 9;
       return b;
     },
     "weight kind 9"},
    {"vmd signature", kVmd, [] { Bytes b = modelgen::WriteVmd(SmallMotion()); b[0] = 'v'; return b; },
     "not a VMD file"},
    {"vmd key count beyond the file", kVmd,
     [] { Bytes b = modelgen::WriteVmd(SmallMotion()); Patch32(b, 50, 0x10000000); return b; }, "bone key count"},
    {"vmd key position not a number", kVmd,
     [] {
       Bytes b = modelgen::WriteVmd(SmallMotion());
       // 54 is the first key, 15 bytes skip the bone name and 4 the frame number, so this is
       // position x; 0x7FC00000 is the bit pattern of a quiet NaN float.
       Patch32(b, 54 + 15 + 4, 0x7FC00000);
       return b;
     },
     "finite"},
    {"vmd rotation not a number", kVmd,
     [] {
       Bytes b = modelgen::WriteVmd(SmallMotion());
       // 12 bytes further on, past the three position floats, is the first rotation component;
       // 0x7F800000 is positive infinity.
       Patch32(b, 54 + 15 + 4 + 12, 0x7F800000);
       return b;
     },
     "rotation"},
    {"vmd morph section cut", kVmd,
     [] {
       Bytes b = modelgen::WriteVmd(SmallMotion());
       // 54 + 2 * 111 = 276 is the morph key count that follows the two bone keys; it claims 5
       // keys with no bytes after it.
       Patch32(b, 54 + 2 * 111, 5);
       return b;
     },
     "morph key count"},
    {"x binary form of garbage", kX, [] { return Text("xof 0303bin 0032 binary bytes"); }, "unknown token"},
    {"x compressed form without its size", kX, [] { return Text("xof 0303tzip0032 zz"); }, "file ends early"},
    {"x without signature", kX, [] { return Text("Mesh { 0;; }"); }, "not an X file"},
    {"x unterminated object", kX, [] { return Text("xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;"); }, "ends inside"},
    {"x unterminated string", kX, [] { return Text("xof 0303txt 0032\nMaterial m { \"abc"); }, "unterminated"},
    {"x vertex count beyond its values", kX,
     [] { return Text("xof 0303txt 0032\nMesh m { 1000000; 0;0;0;, 1;0;0;; 0;; }"); }, "out of range"},
    {"x face names a missing vertex", kX,
     [] { return Text("xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,7;; }"); }, "vertex index"},
    {"x face count not whole", kX,
     [] { return Text("xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0.5,1,2;; }"); }, "out of range"},
    {"x nesting too deep", kX,
     [] {
       std::string s = "xof 0303txt 0032\n";
       // The 200 unclosed Frames must be refused for their depth, before the end of the text is
       // reached.
       for (int i = 0; i < 200; ++i) s += "Frame { ";
       return Text(s);
     },
     "nested too deeply"},
    {"x unknown material reference", kX,
     [] {
       return Text("xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
                   "MeshMaterialList { 1; 1; 0;; { Nowhere } } }");
     },
     "unknown material"},
    {"x skin weights name a missing frame", kX,
     [] {
       return Text("xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
                   "SkinWeights { \"Nobody\"; 1; 0; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }");
     },
     "unknown frame"},
    {"x vertex not a number", kX,
     [] { return Text("xof 0303txt 0032\nMesh m { 3; nan;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"); }, "finite"},
    {"x number out of range", kX,
     [] { return Text("xof 0303txt 0032\nMesh m { 3; 1e999;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }"); },
     "out of range"},
    {"x frame matrix not a number", kX,
     [] { return Text("xof 0303txt 0032\nFrame f { FrameTransformMatrix { inf,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }"); },
     "finite"},
    {"x without a mesh", kX, [] { return Text("xof 0303txt 0032\nFrame f { }"); }, "no mesh"},
};

// Lets gtest print a case by its name and not as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class BadInputCase : public testing::TestWithParam<Case> {};

TEST_P(BadInputCase, RefusedWithItsReason) {
  const Case& c = GetParam();
  const std::string error = ErrorOf(c.parse, c.make());
  ASSERT_FALSE(error.empty()) << c.name << " was read";
  EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << ": " << error;
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputCase, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    // gtest case names may hold only letters, digits and underscores, so every other character
    // becomes '_'.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(BadInput, OversizedFilesAreRefusedBeforeReading) {
  // One byte over kMaxModelFileSize, with a PMD-like start, must be refused on its size alone.
  Bytes big(platform::kMaxModelFileSize + 1, 0);
  std::memcpy(big.data(), "Pmd", 3);
  EXPECT_NE(ErrorOf(kPmd, big).find("larger than the limit"), std::string::npos);
  std::memcpy(big.data(), "xof 0303txt 0032", 16);
  // For the X parser the file is made 64 MiB plus one byte.
  big.resize((64u << 20) + 1);
  EXPECT_NE(ErrorOf(kX, big).find("larger than the limit"), std::string::npos);
}

TEST(BadInput, MotionThatCannotBeReadKeepsItsNumberAndTheLoadGoesOn) {
  const Bytes model = modelgen::WritePmd(modeltest::ArmModel());
  const Bytes good = modelgen::WriteVmd(SmallMotion());
  int requests = 0;
  // The loader asks for motion files by name; any name not handled here returns nullopt.
  const platform::LoadedModel loaded = platform::LoadModelImage(model, [&](const std::string& name) -> std::optional<Bytes> {
    ++requests;
    if (name == "model000L.vmd") return Text("not a motion");
    if (name == "model001L.vmd") return good;
    return std::nullopt;
  });
  ASSERT_EQ(loaded.motions.size(), 2u);
  // The unreadable first motion keeps its slot with no tracks, and the second is still read with
  // its one track.
  EXPECT_TRUE(loaded.motions[0].motion->tracks.empty());
  EXPECT_EQ(loaded.motions[1].motion->tracks.size(), 1u);
  EXPECT_GT(requests, 0);
}

}  // namespace
