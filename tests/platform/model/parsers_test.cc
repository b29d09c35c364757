// The model and motion readers on the generated resources and on files written by the
// generator's writers: what a client needs of each (names, skeleton, materials, textures).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/model/byte_reader.h"
#include "platform/model/model_file.h"
#include "platform/model/pmd_parser.h"
#include "platform/model/pmx_parser.h"
#include "platform/model/vmd_parser.h"
#include "platform/model/x_parser.h"
#include "tests/platform/model/test_models.h"
#include "tools/modelgen/file_writers.h"

namespace {

using modeltest::ReadResource;

TEST(PmdReader, GeneratedCharacterHasNamedSkeletonAndMaterials) {
  const platform::ModelData m = platform::ParsePmd(ReadResource(modeltest::kUnknownPmd));
  EXPECT_EQ(m.format, platform::ModelFormat::kPmd);
  EXPECT_EQ(m.name, "アンノウン");
  EXPECT_NE(m.comment.find("モデリング：ささめ(ほしかげ)"), std::string::npos);
  // Each listed bone must resolve to an index; FindFrame yields a negative number when a name is
  // missing, and the streamed name tells which one failed.
  for (const char* bone : {"センター", "上半身", "首", "頭", "左肩", "左腕", "左ひじ", "左手首", "右腕",
                           "右ひじ", "下半身", "左足", "左ひざ", "左足首", "右足", "右ひざ", "右足首"}) {
    EXPECT_GE(m.FindFrame(bone), 0) << bone;
  }
  // The root stands at the height that makes info.json's height 1.60, and a child's bind
  // position is its parent's plus its own translation.
  const int center = m.FindFrame("センター");
  EXPECT_EQ(m.frames[center].parent, -1);
  EXPECT_FLOAT_EQ(m.frames[center].bind_position.y, 8.0f);
  const int knee = m.FindFrame("左ひざ");
  const int leg = m.FindFrame("左足");
  EXPECT_EQ(m.frames[knee].parent, leg);
  // The knee's world bind height minus its parent's equals the y of column 3 of its bind_local
  // matrix, the translation column in glm's column-major layout, so the reader must accumulate
  // parent positions down the chain.
  EXPECT_NEAR(m.frames[knee].bind_position.y - m.frames[leg].bind_position.y, m.frames[knee].bind_local[3].y, 1e-5);
  // A figure as tall as info.json's 1.60 at the stage scale of 20 (32 units), standing on the
  // floor, left arm on +x, facing -z (the toes reach further to -z).
  EXPECT_NEAR(m.bounds_max.y, 32.0f, 0.01f);
  EXPECT_NEAR(m.bounds_min.y, 0.0f, 0.01f);
  EXPECT_GT(m.frames[m.FindFrame("左手首")].bind_position.x, 3.0f);
  EXPECT_LT(m.frames[m.FindFrame("右手首")].bind_position.x, -3.0f);
  EXPECT_LT(m.bounds_min.z, -1.9f);

  ASSERT_EQ(m.textures.size(), 1u);
  EXPECT_EQ(m.textures[0].file_name, "eye.tga");
  EXPECT_GE(m.materials.size(), 6u);
  std::set<std::string> colours;
  uint64_t covered = 0;
  for (const auto& mat : m.materials) {
    covered += mat.index_count;
    // The three diffuse components joined as text form one key per distinct colour, so materials
    // that share a colour count once in the set.
    colours.insert(std::to_string(mat.diffuse.r) + std::to_string(mat.diffuse.g) + std::to_string(mat.diffuse.b));
  }
  // The materials' index counts must add up to the whole index buffer, each material taking the
  // next run of indices with no gaps or overlap.
  EXPECT_EQ(covered, m.indices.size());
  EXPECT_GE(colours.size(), 5u) << "a figure with some colour";
  EXPECT_TRUE(std::any_of(m.materials.begin(), m.materials.end(), [](const auto& x) { return x.outline; }));
  EXPECT_GT(m.vertices.size(), 1000u);
}

TEST(PmdReader, RoundTripKeepsEveryField) {
  const platform::ModelData arm = modeltest::ArmModel();
  const platform::ModelData m = platform::ParsePmd(modelgen::WritePmd(arm));
  EXPECT_EQ(m.name, "腕テスト");
  EXPECT_EQ(m.comment, "テスト用");
  ASSERT_EQ(m.vertices.size(), arm.vertices.size());
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    EXPECT_EQ(m.vertices[i].position, arm.vertices[i].position);
    EXPECT_EQ(m.vertices[i].uv, arm.vertices[i].uv);
    // Only the first weight is compared, and with a tolerance of 0.01, since PMD keeps a vertex's
    // weight as a whole percentage rather than a float.
    EXPECT_NEAR(m.vertices[i].weights.x, arm.vertices[i].weights.x, 0.01f);
  }
  EXPECT_EQ(m.indices, arm.indices);
  ASSERT_EQ(m.frames.size(), 2u);
  EXPECT_EQ(m.frames[1].name, "先");
  EXPECT_EQ(m.frames[1].parent, 0);
  EXPECT_EQ(m.frames[1].bind_position, glm::vec3(0, 2, 0));
  ASSERT_EQ(m.materials.size(), 1u);
  const auto& mat = m.materials[0];
  // The texture and sphere texture are indices into m.textures, so both file names must come back
  // as separate entries from the one PMD texture field.
  EXPECT_EQ(m.textures[mat.texture].file_name, "tex.tga");
  EXPECT_EQ(m.textures[mat.sphere_texture].file_name, "sph.spa");
  EXPECT_EQ(mat.sphere_mode, platform::SphereMode::kAdd);
  EXPECT_EQ(mat.toon, "toon03.bmp");
  EXPECT_TRUE(mat.outline);
  EXPECT_EQ(mat.diffuse, arm.materials[0].diffuse);
  // The reader fills the full table of ten shared toon texture names even though the arm model's
  // material names only one of them.
  EXPECT_EQ(m.toon_textures.size(), 10u);
}

TEST(PmdReader, Cp932TextSurvivesBackslashTrailBytes) {
  // "ソ" and "表" end in the byte 0x5C, the backslash of ASCII: a name must not be split there,
  // nor its texture path turned into folders.
  platform::ModelData arm = modeltest::ArmModel();
  arm.name = "ソラノア表";
  arm.frames[1].name = "右ひざソ";
  arm.textures[0].file_name = "表\\ソ.tga";
  const platform::ModelData m = platform::ParsePmd(modelgen::WritePmd(arm));
  EXPECT_EQ(m.name, "ソラノア表");
  EXPECT_EQ(m.frames[1].name, "右ひざソ");
  // The backslash written between the two names is read back as a path separator and turned into
  // '/', while the 0x5C trail bytes inside "表" and "ソ" are left alone.
  EXPECT_EQ(m.textures[m.materials[0].texture].file_name, "表/ソ.tga");
}

TEST(PmdReader, NameFieldEndsAtItsFirstZero) {
  std::vector<uint8_t> file = modelgen::WritePmd(modeltest::ArmModel());
  // Garbage after the terminator, as some editors leave it.
  const size_t name_at = 7;
  file[name_at + 15] = 0x41;
  file[name_at + 19] = 0x42;
  const platform::ModelData m = platform::ParsePmd(file);
  EXPECT_EQ(m.name, "腕テスト");
}

TEST(PmxReader, RoundTripWithTwoAndFourBoneWeights) {
  platform::ModelData arm = modeltest::ArmModel();
  arm.format = platform::ModelFormat::kPmx;
  // Four equal weights on alternating bones force the writer to use a four-bone weight form for
  // vertex 0, while the other vertices keep the arm's two-bone weights.
  arm.vertices[0].weights = {0.25f, 0.25f, 0.25f, 0.25f};
  arm.vertices[0].bones = {0, 1, 0, 1};
  arm.materials[0].outline_width = 0.6f;
  arm.materials[0].two_sided = true;
  arm.Finish();
  const platform::ModelData m = platform::ParsePmx(modelgen::WritePmx(arm));
  EXPECT_EQ(m.format, platform::ModelFormat::kPmx);
  EXPECT_EQ(m.name, "腕テスト");
  ASSERT_EQ(m.vertices.size(), arm.vertices.size());
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    EXPECT_EQ(m.vertices[i].position, arm.vertices[i].position) << i;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(m.vertices[i].weights[k], arm.vertices[i].weights[k], 1e-6) << i;
      // Bone indices are compared only where the weight is positive, since a slot with zero weight
      // need not keep its bone through the file.
      if (arm.vertices[i].weights[k] > 0) {
        EXPECT_EQ(m.vertices[i].bones[k], arm.vertices[i].bones[k]) << i;
      }
    }
  }
  EXPECT_EQ(m.indices, arm.indices);
  ASSERT_EQ(m.frames.size(), 2u);
  EXPECT_EQ(m.frames[1].name, "先");
  EXPECT_EQ(m.frames[1].bind_position, glm::vec3(0, 2, 0));
  ASSERT_EQ(m.materials.size(), 1u);
  EXPECT_EQ(m.textures[m.materials[0].texture].file_name, "tex.tga");
  EXPECT_FLOAT_EQ(m.materials[0].outline_width, 0.6f);
  EXPECT_TRUE(m.materials[0].two_sided);
  EXPECT_EQ(m.materials[0].toon, "toon01.bmp");
}

TEST(PmxReader, IndexSizesFollowTheCounts) {
  // 300 vertices need two-byte vertex indices, which are unsigned in PMX.
  platform::ModelData m;
  m.format = platform::ModelFormat::kPmx;
  m.name = "many";
  for (int i = 0; i < 300; ++i) {
    platform::ModelVertex v;
    v.position = {float(i % 20), float(i / 20), 0};
    m.vertices.push_back(v);
  }
  // i runs from 0 to 278, each step adding a triangle such as {0, 20, 1} for i = 0. That gives 279
  // triangles whose largest index, 278 + 20 = 298, cannot fit in one byte.
  for (uint32_t i = 0; i + 21 < 300; i += 1) m.indices.insert(m.indices.end(), {i, i + 20, i + 1});
  platform::ModelMaterial mat;
  mat.index_count = static_cast<uint32_t>(m.indices.size());
  m.materials = {mat};
  m.Finish();
  const platform::ModelData back = platform::ParsePmx(modelgen::WritePmx(m));
  EXPECT_EQ(back.indices, m.indices);
  EXPECT_EQ(back.vertices.size(), 300u);
}

TEST(XReader, GeneratedStageAndSkydome) {
  const platform::ModelData stage = platform::ParseX(ReadResource(modeltest::kStageX));
  EXPECT_EQ(stage.format, platform::ModelFormat::kX);
  EXPECT_GT(stage.indices.size(), 3000u);
  std::set<std::string> names;
  for (const auto& t : stage.textures) names.insert(t.file_name);
  EXPECT_EQ(names, (std::set<std::string>{"ground.tga", "stone.tga", "sand.tga", "roof.tga"}));
  // The stage spans x from -200 to 200 and reaches 80 on +z.
  EXPECT_FLOAT_EQ(stage.bounds_min.x, -200.0f);
  EXPECT_FLOAT_EQ(stage.bounds_max.x, 200.0f);
  EXPECT_FLOAT_EQ(stage.bounds_max.z, 80.0f);

  const platform::ModelData sky = platform::ParseX(ReadResource(modeltest::kSkyX));
  ASSERT_EQ(sky.materials.size(), 1u);
  EXPECT_EQ(sky.textures[sky.materials[0].texture].file_name, "sky.tga");
  // An emissive of 1 lights the sky fully whatever the scene lighting is.
  EXPECT_EQ(sky.materials[0].emissive, glm::vec3(1.0f));
  // Seen from inside: every front face looks towards the centre.
  for (size_t t = 0; t < sky.indices.size(); t += 3) {
    const glm::vec3 a = sky.vertices[sky.indices[t]].position, b = sky.vertices[sky.indices[t + 1]].position,
                    c = sky.vertices[sky.indices[t + 2]].position;
    // The face normal (cross product) dotted with the triangle's centroid is negative only when
    // the normal points back towards the origin, which is the dome's centre.
    ASSERT_LT(glm::dot(glm::cross(b - a, c - a), (a + b + c) / 3.0f), 0.0f) << "triangle " << t / 3;
  }
  // The dome's top sits at a radius of 100.
  EXPECT_NEAR(sky.bounds_max.y, 100.0f, 1e-3);
}

constexpr char kHandWrittenX[] = R"(xof 0303txt 0032
template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
# a comment
Material Red { 1.0;0.0;0.0;1.0;; 10.0; 0.5;0.5;0.5;; 0.0;0.0;0.0;; TextureFilename { "red.png"; } }
Frame Body {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
  Frame Arm {
    FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; }
  }
  Mesh Quad {
    4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
    2; 4;0,3,2,1;, 3;0,2,1;;  // a quad and a triangle
    MeshNormals { 1; 0;0;-1;; 2; 4;0,0,0,0;, 3;0,0,0;; }
    MeshTextureCoords { 4; 0;1;, 1;1;, 1;0;, 0;0;; }
    MeshMaterialList { 2; 2; 0, 1;;
      { Red }
      Material Blue { 0;0;1;0.5;; 1; 0;0;0;; 0;0;0;; }
    }
    SkinWeights { "Arm"; 2; 2, 3; 1.0, 0.5; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }
  }
}
)";

TEST(XReader, FramesMaterialsReferencesAndSkinWeights) {
  const std::string text = kHandWrittenX;
  // The span covers text.size() bytes, so the parser sees the text without the string's trailing
  // zero.
  const platform::ModelData m = platform::ParseX(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  ASSERT_EQ(m.frames.size(), 2u);
  EXPECT_EQ(m.frames[0].name, "Body");
  EXPECT_EQ(m.frames[1].name, "Arm");
  EXPECT_EQ(m.frames[1].parent, 0);
  // Arm's bind position adds its translation (0, 5, 0) to Body's (10, 0, 0), taking each matrix's
  // last row as its translation.
  EXPECT_EQ(m.frames[1].bind_position, glm::vec3(10, 5, 0));
  // Vertices in model space: the mesh's frame moves them by 10 along x.
  EXPECT_EQ(m.bounds_min, glm::vec3(10, 0, 0));
  EXPECT_EQ(m.bounds_max, glm::vec3(11, 1, 0));
  // The quad becomes two triangles (material Red), the triangle one more (material Blue).
  ASSERT_EQ(m.materials.size(), 2u);
  // The material list maps face 0 to material 0 and face 1 to material 1. The four-corner face is
  // split into two triangles (6 indices) and the three-corner face stays one (3 indices).
  EXPECT_EQ(m.materials[0].index_count, 6u);
  EXPECT_EQ(m.materials[1].index_count, 3u);
  EXPECT_EQ(m.materials[0].diffuse, glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(m.textures[m.materials[0].texture].file_name, "red.png");
  EXPECT_FLOAT_EQ(m.materials[1].diffuse.a, 0.5f);
  // Material Blue has no TextureFilename, so its texture index stays at -1. Red's texture comes
  // from the braced reference { Red } to the material declared at the top level.
  EXPECT_EQ(m.materials[1].texture, -1);
  // Vertex 2 follows Arm, vertex 0 (without skin weights) the mesh's frame Body.
  for (const auto& v : m.vertices) {
    // File vertex 2, at (1, 1, 0) moved by 10, is listed in Arm's SkinWeights with weight 1.0, so
    // it takes bone 1 fully.
    if (v.position == glm::vec3(11, 1, 0)) {
      EXPECT_EQ(v.bones[0], 1);
      EXPECT_FLOAT_EQ(v.weights.x, 1.0f);
    }
    // File vertex 0 appears in no SkinWeights, so it falls back to the frame holding the mesh,
    // Body, at index 0.
    if (v.position == glm::vec3(10, 0, 0)) {
      EXPECT_EQ(v.bones[0], 0);
    }
    // Each vertex index has normal 0 in MeshNormals, which is (0, 0, -1).
    EXPECT_EQ(v.normal, glm::vec3(0, 0, -1));
  }
}

TEST(VmdReader, BasicMotionsMoveTheCharactersBones) {
  const platform::ModelData figure = platform::ParsePmd(ReadResource(modeltest::kUnknownPmd));
  struct Expect {
    const char* file;
    float total;
  };
  // The expected lengths are 60 frames for the idle stand and 30 and 20 for the walk and run
  // cycles.
  for (const Expect e : {Expect{"motions/basic_stand.vmd", 60}, Expect{"motions/basic_walk.vmd", 30},
                         Expect{"motions/basic_run.vmd", 20}}) {
    const platform::Motion motion = platform::ParseVmd(ReadResource(e.file));
    EXPECT_FLOAT_EQ(motion.total_frames, e.total) << e.file;
    EXPECT_GE(motion.tracks.size(), 8u) << e.file;
    for (const auto& track : motion.tracks) {
      // Every track must name a bone the generated character has, or the motion would drive
      // nothing on it.
      EXPECT_GE(figure.FindFrame(track.bone_name), 0) << e.file << " names " << track.bone_name;
    }
  }
}

TEST(VmdReader, KeysSortedLastOfAFrameWinsAndOldHeaderRead) {
  platform::Motion motion;
  motion.model_name = "モデル";
  platform::BoneTrack track{"左腕", {}};
  // Each key's position.y records how many keys came before it (0, 1, 2, 3), so the two keys on
  // frame 15 can be told apart after parsing.
  for (uint32_t f : {30u, 0u, 15u, 15u}) {
    platform::BoneKey k;
    k.frame = f;
    k.position = {float(f), float(track.keys.size()), 0};
    k.curves[3] = {10, 20, 30, 40};
    track.keys.push_back(k);
  }
  motion.tracks = {track};  // not finished: the file keeps this order
  std::vector<uint8_t> file = modelgen::WriteVmd(motion);
  platform::Motion m = platform::ParseVmd(file);
  EXPECT_EQ(m.model_name, "モデル");
  ASSERT_EQ(m.tracks.size(), 1u);
  ASSERT_EQ(m.tracks[0].keys.size(), 3u);
  EXPECT_EQ(m.tracks[0].keys[0].frame, 0u);
  EXPECT_EQ(m.tracks[0].keys[1].frame, 15u);
  // The second key on frame 15 was pushed with y = 3; the earlier one with y = 2 is dropped.
  EXPECT_FLOAT_EQ(m.tracks[0].keys[1].position.y, 3.0f);  // the later of the two keys on 15
  EXPECT_EQ(m.tracks[0].keys[2].frame, 30u);
  EXPECT_EQ(m.tracks[0].keys[0].curves[3].x1, 10);
  EXPECT_EQ(m.tracks[0].keys[0].curves[3].y2, 40);
  // total_frames is the last key frame, 30, not the count of keys.
  EXPECT_FLOAT_EQ(m.total_frames, 30.0f);

  // The first version: "Vocaloid Motion Data file" and a model name of 10 bytes.
  std::vector<uint8_t> old(file.begin(), file.begin() + 30);
  const std::string v1 = "Vocaloid Motion Data file";
  std::copy(v1.begin(), v1.end(), old.begin());
  // Only the first 10 of the 20 name bytes are kept (bytes 30 to 40), enough for "モデル"'s 6 bytes
  // in CP932, and bytes 40 to 50 are skipped so the tracks follow directly.
  old.insert(old.end(), file.begin() + 30, file.begin() + 40);
  old.insert(old.end(), file.begin() + 50, file.end());
  m = platform::ParseVmd(old);
  EXPECT_EQ(m.model_name, "モデル");
  EXPECT_EQ(m.tracks[0].keys.size(), 3u);
}

TEST(ModelFile, FormatsToldBySignatureAndExtension) {
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // A std::string built from "Pmd\0" stops at the zero, so detection here gets only the 3 bytes
  // "Pmd".
  EXPECT_EQ(platform::DetectModelFormat(bytes("Pmd\0")), platform::ModelFormat::kPmd);
  EXPECT_EQ(platform::DetectModelFormat(bytes("PMX ")), platform::ModelFormat::kPmx);
  EXPECT_EQ(platform::DetectModelFormat(bytes("xof 0303txt 0032")), platform::ModelFormat::kX);
  EXPECT_EQ(platform::DetectModelFormat(bytes("MV11")), platform::ModelFormat::kMv1);
  EXPECT_EQ(platform::DetectModelFormat(bytes("PK")), platform::ModelFormat::kUnknown);
  EXPECT_EQ(platform::FormatOfFileName("a/B.PMD"), platform::ModelFormat::kPmd);
  EXPECT_EQ(platform::FormatOfFileName("b.mv1"), platform::ModelFormat::kMv1);
  // Only model extensions are recognised, so a motion file's extension maps to unknown.
  EXPECT_EQ(platform::FormatOfFileName("c.vmd"), platform::ModelFormat::kUnknown);
  // Both an MV1 head and an unrelated GIF head must throw ModelFormatError whose message names
  // MV1; reaching FAIL means no exception was thrown.
  for (const std::string& head : {std::string("MV11 the kit's own format"), std::string("GIF89a")}) {
    try {
      platform::ParseModel(bytes(head));
      FAIL() << head;
    } catch (const platform::ModelFormatError& e) {
      EXPECT_NE(std::string(e.what()).find("MV1"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
