// The model loader with the generated character in hand-made folders: motions named in info
// order whatever the bad entries, one read per model file with a kit model per user, release of
// those, the default model for characters only, outline scaling and the file reads themselves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "client/world/model_database.h"
#include "client/world/model_loader.h"
#include "common/unicode.h"
#include "platform/model/model_file.h"
#include "platform/model/model_kit.h"
#include "tests/client/world/model_folders.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/logs.h"

namespace modelstest {
namespace {

using unicode::Utf16ToUtf8;
using unicode::Utf8ToUtf16;

ModelHandle Load(const std::string& name, ModelRole role = ModelRole::kCharacter) {
  return ModelLoader::Instance().LoadByName(Utf8ToUtf16(name), false, role);
}

float MotionLength(const std::string& file) {
  return platform::LoadMotionFile(GeneratedResource("motions/" + file)).total_frames;
}

using ModelLoaderTest = ModelFolderTest;

TEST_F(ModelLoaderTest, MotionsAreNamedInInfoOrderAndBadEntriesAreSkipped) {
  AddSharedMotions();
  struct Case {
    std::string label;
    std::string motions;  // character.motions
    std::vector<std::pair<std::wstring, std::string>> expected;  // animation i: name, file
  };
  const std::string outside = (root_ / "outside.vmd").string();
  fs::copy_file(GeneratedResource("motions/basic_walk.vmd"), outside);
  const std::vector<Case> cases = {
      {"walk_missing",
       R"({"stand": "basic_stand.vmd", "walk": "no_such_walk.vmd", "run": "basic_run.vmd"})",
       {{L"stand", "basic_stand.vmd"}, {L"run", "basic_run.vmd"}}},
      {"two_bad_in_a_row",
       R"({"a": "missing_a.vmd", "b": "missing_b.vmd", "stand": "basic_stand.vmd", "run": "basic_run.vmd"})",
       {{L"stand", "basic_stand.vmd"}, {L"run", "basic_run.vmd"}}},
      {"names_outside",
       R"({"abs": ")" + outside + R"(", "up": "../../motions/basic_walk.vmd", "up2": "../../../outside.vmd",)"
       R"( "empty": "", "dot": ".", "stand": "basic_stand.vmd"})",
       {{L"stand", "basic_stand.vmd"}}},
      // "dir.vmd" is a folder inside the model folder, "shared_dir" one in the motions folder.
      {"folder_as_motion", R"({"d": "dir.vmd", "s": "shared_dir", "run": "basic_run.vmd"})",
       {{L"run", "basic_run.vmd"}}},
      // A file beside the model comes before the shared one of the same name.
      {"beside_the_model", R"({"walk": "basic_stand.vmd", "run": "basic_run.vmd"})",
       {{L"walk", "basic_walk.vmd"}, {L"run", "basic_run.vmd"}}},
      // "big.vmd" (beside the model) is larger than the kit takes: refused like a missing one.
      {"too_big", R"({"stand": "basic_stand.vmd", "big": "big.vmd", "run": "basic_run.vmd"})",
       {{L"stand", "basic_stand.vmd"}, {L"run", "basic_run.vmd"}}},
  };
  fs::create_directories("resources/motions/shared_dir");
  for (const Case& c : cases) {
    AddCharacter("motions_" + c.label, "char:Motions:" + c.label, c.motions);
  }
  fs::create_directories(Folder("motions_folder_as_motion") / "dir.vmd");
  fs::copy_file(GeneratedResource("motions/basic_walk.vmd"),
                Folder("motions_beside_the_model") / "basic_stand.vmd");
  // 100 MiB, sparse: more than the 64 MiB a load of the kit takes of one file.
  WriteFile(Folder("motions_too_big") / "big.vmd", "");
  fs::resize_file(Folder("motions_too_big") / "big.vmd", 100u << 20);
  ModelDatabase::Instance().Build();

  const std::string eye = ReadText(Folder("motions_walk_missing") / "eye.tga");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ModelHandle model = Load("char:Motions:" + c.label);
    ASSERT_NE(model.GetHandle(), -1);
    EXPECT_EQ(model.GetName(), "char:Motions:" + c.label);
    EXPECT_FALSE(model.IsAsync());
    const int h = model.GetHandle();
    ASSERT_EQ(platform::GetMotionCount(h), static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(platform::FindMotion(h, c.expected[i].first), static_cast<int>(i));
      EXPECT_FLOAT_EQ(platform::GetMotionLength(h, static_cast<int>(i)), MotionLength(c.expected[i].second));
    }
    // The texture requests after the motions get the texture, never a motion file.
    const auto data = platform::GetModelData(h);
    ASSERT_EQ(data->textures.size(), 1u);
    EXPECT_TRUE(data->textures[0].found);
    EXPECT_EQ(std::string(data->textures[0].image.begin(), data->textures[0].image.end()), eye);
  }
}

// An info.json that names one motion file under 300 keys (and another one under two): the
// files are read and decoded once each, and every key names an animation that plays its file.
TEST_F(ModelLoaderTest, AMotionFileThatManyKeysNameIsReadOnce) {
  AddSharedMotions();
  std::string motions = "{\"walk\": \"basic_walk.vmd\"";
  for (int i = 0; i < 300; ++i) motions += ", \"stand" + std::to_string(i) + "\": \"basic_stand.vmd\"";
  motions += ", \"run\": \"basic_walk.vmd\"}";
  AddCharacter("motions_many_keys", "char:Motions:ManyKeys", motions);
  ModelDatabase::Instance().Build();
  const ModelHandle model = Load("char:Motions:ManyKeys");
  ASSERT_NE(model.GetHandle(), -1);
  const int h = model.GetHandle();
  // Two files served, two motions decoded; the other keys share them.
  EXPECT_EQ(model.GetRequest()->served.size(), 2u);
  ASSERT_EQ(platform::GetMotionCount(h), 302);
  const auto data = platform::GetModelData(h);
  EXPECT_EQ(platform::FindMotion(h, L"walk"), 0);
  EXPECT_EQ(platform::FindMotion(h, L"stand0"), 1);
  EXPECT_FLOAT_EQ(platform::GetMotionLength(h, platform::FindMotion(h, L"stand299")), MotionLength("basic_stand.vmd"));
  EXPECT_FLOAT_EQ(platform::GetMotionLength(h, platform::FindMotion(h, L"run")), MotionLength("basic_walk.vmd"));
  // A user's own kit model has every name too.
  const ModelHandle other = Load("char:Motions:ManyKeys");
  EXPECT_EQ(platform::GetMotionCount(other.GetHandle()), 302);
  EXPECT_NE(platform::FindMotion(other.GetHandle(), L"stand150"), -1);
}

// Three motion files of 60 MiB each (sparse) are more than a model's motions may hold: the model
// is refused with its error line, and a character that names it gets no model.
TEST_F(ModelLoaderTest, AModelPastItsMotionBytesIsRefused) {
  AddSharedMotions();
  AddCharacter("motions_heavy", "char:Motions:Heavy",
               R"({"a": "a.vmd", "b": "b.vmd", "c": "c.vmd", "stand": "basic_stand.vmd"})");
  for (const char* file : {"a.vmd", "b.vmd", "c.vmd"}) {
    WriteFile(Folder("motions_heavy") / file, "");
    fs::resize_file(Folder("motions_heavy") / file, 60u << 20);
  }
  ModelDatabase::Instance().Build();
  const std::string line = "is refused: its motion files hold more than " + std::to_string(ModelLoader::kMaxMotionBytes);
  const size_t before = CountOccurrences(LogText(), line);
  const ModelHandle model = Load("char:Motions:Heavy");
  EXPECT_EQ(model.GetHandle(), -1);
  EXPECT_EQ(CountOccurrences(LogText(), line), before + 1);
  // Asked again, it stays refused without another read.
  EXPECT_EQ(Load("char:Motions:Heavy").GetHandle(), -1);
}

// A model whose picture declares 12000 x 12000 pixels in its header (more than a model's
// pictures may hold together) is refused with its error line, before anything is decoded.
TEST_F(ModelLoaderTest, AModelPastItsPicturePixelsIsRefused) {
  AddCharacter("pictures_heavy", "char:Pictures:Heavy");
  // An uncompressed 32-bit TGA header and no pixels.
  std::string header(18, '\0');
  header[2] = 2;
  header[12] = static_cast<char>(12000 & 0xFF);
  header[13] = static_cast<char>(12000 >> 8);
  header[14] = static_cast<char>(12000 & 0xFF);
  header[15] = static_cast<char>(12000 >> 8);
  header[16] = 32;
  WriteFile(Folder("pictures_heavy") / "eye.tga", header);
  AddCharacter("pictures_light", "char:Pictures:Light");
  ModelDatabase::Instance().Build();
  const std::string line = "is refused: its pictures hold more than " + std::to_string(ModelLoader::kMaxTexturePixels);
  const size_t before = CountOccurrences(LogText(), line);
  EXPECT_EQ(Load("char:Pictures:Heavy").GetHandle(), -1);
  EXPECT_EQ(CountOccurrences(LogText(), line), before + 1);
  EXPECT_NE(Load("char:Pictures:Light").GetHandle(), -1);
  EXPECT_EQ(CountOccurrences(LogText(), line), before + 1);
}

TEST_F(ModelLoaderTest, EachUserGetsAKitModelOfItsOwnFromOneRead) {
  AddSharedMotions();
  AddCharacter("twice", "char:Twice:A", R"({"stand": "basic_stand.vmd"})");
  ModelDatabase::Instance().Build();
  const ModelHandle first = Load("char:Twice");
  ASSERT_NE(first.GetHandle(), -1);
  // The file is read once: the next users do not need it any more.
  fs::remove(Folder("twice") / kCharacterFile);
  const ModelHandle second = Load("char:Twice:A");
  const ModelHandle third = ModelLoader::Instance().Duplicate(first);
  for (const ModelHandle* m : {&second, &third}) {
    ASSERT_NE(m->GetHandle(), -1);
    EXPECT_NE(m->GetHandle(), first.GetHandle());
    EXPECT_EQ(platform::FindMotion(m->GetHandle(), L"stand"), 0);
    EXPECT_EQ(m->GetName(), "char:Twice:A");
    EXPECT_EQ(m->GetInfo().get<float>("character.height"), 1.6f);
    EXPECT_EQ(m->GetRequest(), first.GetRequest());
  }
  EXPECT_NE(second.GetHandle(), third.GetHandle());
  // Each user places its own model.
  platform::SetModelPosition(second.GetHandle(), glm::vec3(5, 0, 0));
  EXPECT_EQ(platform::GetModelPosition(first.GetHandle()).x, 0.0f);
}

TEST_F(ModelLoaderTest, KitModelGoesWithTheLastCopyOfItsRecord) {
  AddCharacter("release", "char:Release:A");
  ModelDatabase::Instance().Build();
  ModelHandle model = Load("char:Release");
  const int h = model.GetHandle();
  ASSERT_NE(h, -1);
  {
    ModelHandle copy = model;  // a copy shares the kit model
    EXPECT_EQ(copy.GetHandle(), h);
    model = ModelHandle();
    EXPECT_GE(platform::GetMaterialCount(h), 1);
  }
  EXPECT_EQ(platform::GetMaterialCount(h), -1);
  EXPECT_EQ(platform::DeleteModel(h), -1);  // already deleted
  // The first load stays for the run and serves the next user.
  fs::remove(Folder("release") / kCharacterFile);
  const ModelHandle again = Load("char:Release");
  EXPECT_NE(again.GetHandle(), -1);
  EXPECT_GE(platform::GetMaterialCount(again.GetHandle()), 1);
}

TEST_F(ModelLoaderTest, OnlyCharactersFallBackToTheDefaultModel) {
  AddCharacter("fallback_default", kDefaultName);
  AddCharacter("fallback_stale", "char:Stale:A");
  // A model inside an info tree would lead to another model file.
  AddFolder("fallback_nested", R"({"name": "char:FbNested", "x": {"_info_": {"modelpath": ")" +
                                   (root_ / Folder("fallback_stale") / kCharacterFile).string() + R"("}}})");
  ModelDatabase::Instance().Build();
  ASSERT_EQ(Load("char:Stale").GetName(), "char:Stale:A");
  fs::remove_all(Folder("fallback_stale"));
  ModelDatabase::Instance().Build();

  struct Case {
    std::string name;
    ModelRole role;
    std::string loaded;  // name of the loaded model, empty for none
  };
  for (const Case& c : std::vector<Case>{
           {"char:Nobody", ModelRole::kCharacter, kDefaultName},
           {"skydome:Nothing", ModelRole::kSkydome, ""},
           {"stage:Nothing", ModelRole::kStage, ""},
           {"char:Stale", ModelRole::kCharacter, kDefaultName},  // resolved before, gone now
           {"char:Stale", ModelRole::kStage, ""},
           {"char:FbNested:_info_:x", ModelRole::kStage, ""},
           {"char:FbNested:_info_:x", ModelRole::kCharacter, kDefaultName},
       }) {
    SCOPED_TRACE(c.name);
    const ModelHandle model = Load(c.name, c.role);
    EXPECT_EQ(model.GetName(), c.loaded);
    EXPECT_EQ(model.GetHandle() != -1, !c.loaded.empty());
  }

  // Without the default model a character is the empty record.
  fs::remove_all(Folder("fallback_default"));
  ModelDatabase::Instance().Build();
  const ModelHandle none = Load("char:Nobody");
  EXPECT_EQ(none.GetHandle(), -1);
  EXPECT_EQ(none.GetName(), "");
  EXPECT_TRUE(none.GetInfo().empty());
  EXPECT_FALSE(none.IsAsync());
  EXPECT_EQ(ModelLoader::Instance().Duplicate(none).GetHandle(), -1);
}

TEST_F(ModelLoaderTest, BrokenModelFileGivesNoModel) {
  AddFolder("broken_model", R"({"name": "stage:BrokenModel"})", {});
  WriteFile(Folder("broken_model") / "m.pmd", "not a model");
  ModelDatabase::Instance().Build();
  testing::internal::CaptureStdout();
  EXPECT_EQ(Load("stage:BrokenModel", ModelRole::kStage).GetHandle(), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: "), std::string::npos);
  EXPECT_EQ(Load("stage:BrokenModel", ModelRole::kStage).GetHandle(), -1);
}

TEST_F(ModelLoaderTest, EdgeSizeScalesBothOutlineWidthsOfEveryMaterial) {
  AddCharacter("edges", "char:Edges:A");
  ModelDatabase::Instance().Build();
  const ModelHandle model = Load("char:Edges");
  const int h = model.GetHandle();
  ASSERT_GE(platform::GetMaterialCount(h), 1);
  std::vector<std::pair<float, float>> before;
  for (int i = 0; i < platform::GetMaterialCount(h); ++i) {
    before.emplace_back(platform::GetMaterialOutlineWidth(h, i), platform::GetMaterialOutlineDotWidth(h, i));
  }
  ASSERT_GT(before[0].first, 0.0f);
  ModelLoader::SetEdgeSize(2.0f);
  ModelLoader::ScaleEdges(h);
  ModelLoader::SetEdgeSize(1.0f);
  for (int i = 0; i < platform::GetMaterialCount(h); ++i) {
    EXPECT_FLOAT_EQ(platform::GetMaterialOutlineWidth(h, i), 2.0f * before[i].first);
    EXPECT_FLOAT_EQ(platform::GetMaterialOutlineDotWidth(h, i), 2.0f * before[i].second);
  }
  // Another user's model keeps its own outlines.
  const ModelHandle other = Load("char:Edges");
  EXPECT_FLOAT_EQ(platform::GetMaterialOutlineWidth(other.GetHandle(), 0), before[0].first);
}

TEST_F(ModelLoaderTest, ReadFileReadsWholeRegularFilesUpToTheCap) {
  WriteFile("small.bin", std::string("a\0b", 3));
  fs::create_directory("folder.vmd");
  ASSERT_EQ(mkfifo("pipe.vmd", 0600), 0);  // opening it for reading would wait for a writer
  WriteFile("big.bin", "");
  fs::resize_file("big.bin", ModelLoader::kMaxFileSize + 1);
  struct Case {
    std::wstring path;
    int result;
    int size;
    long long cap = ModelLoader::kMaxFileSize;
  };
  // Past the cap of the files of a load, within the larger cap of a model file.
  constexpr int kBig = static_cast<int>(ModelLoader::kMaxFileSize + 1);
  static_assert(ModelLoader::kMaxModelFileSize > ModelLoader::kMaxFileSize);
  for (const Case& c : std::vector<Case>{{L"small.bin", 0, 3},
                                         {L"folder.vmd", -1, 0},
                                         {L"pipe.vmd", -1, 0},
                                         {L"missing.bin", -1, 0},
                                         {L"big.bin", -1, 0},
                                         {L"big.bin", 0, kBig, ModelLoader::kMaxModelFileSize},
                                         {L"", -1, 0}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.path) + " up to " + std::to_string(c.cap));
    void* buffer = nullptr;
    int size = 0;
    EXPECT_EQ(ModelLoader::ReadFile(c.path, &buffer, &size, c.cap), c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(buffer != nullptr, c.result == 0);
    if (c.path == L"small.bin") {
      EXPECT_EQ(std::string(static_cast<char*>(buffer), 3), std::string("a\0b", 3));
    }
    if (buffer) ModelLoader::OnReleaseFile(buffer, nullptr);
  }
}

TEST_F(ModelLoaderTest, FileRequestsStayInsideTheModelAndSharedFolders) {
  AddFolder("requests", R"({"name": "char:Requests", "character": {"motions": {"stand": "basic_stand.vmd"}}})");
  WriteFile(Folder("requests") / "Eye.TGA", "beside");
  WriteFile("resources/textures/shared.tga", "shared");
  WriteFile("resources/models/secret.txt", "secret");
  WriteFile("resources/motions/basic_stand.vmd", "stand");
  WriteFile(Folder("requests") / "model001.vmd", "numbered");
  ModelDatabase::Instance().Build();
  ReadFuncData request(*ModelDatabase::Instance().GetInfo(L"char:Requests"));
  EXPECT_EQ(Utf16ToUtf8(request.folder), "./resources/models/requests");

  struct Case {
    std::wstring name;
    std::string served;  // empty: the request fails
  };
  for (const Case& c : std::vector<Case>{
           {L"eye.tga", "beside"},  // a name that differs in case only
           {L"shared.tga", "shared"},
           {L"model000L.vmd", "stand"},  // the motion entry
           {L"model000.vmd", ""},        // entries used up: a plain file request
           {L"model001.vmd", "numbered"},
           {L"../secret.txt", ""},
           {(root_ / "resources/models/secret.txt").wstring(), ""},
           {L"", ""},
       }) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    void* buffer = nullptr;
    int size = 0;
    const int result = ModelLoader::OnReadRequest(c.name.c_str(), &buffer, &size, &request);
    EXPECT_EQ(result, c.served.empty() ? -1 : 0);
    if (result == 0) {
      EXPECT_EQ(std::string(static_cast<char*>(buffer), size), c.served);
      ModelLoader::OnReleaseFile(buffer, &request);
    }
  }
}

}  // namespace
}  // namespace modelstest
