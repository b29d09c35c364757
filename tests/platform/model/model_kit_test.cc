// The kit's model handles as the client uses them: loading from memory with file callbacks
// (motions first by numbered names, then textures), loading from a path, asynchronous loading,
// duplicates, animations with blend rates, outlines, frames, placement and collision.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "common/unicode.h"
#include "platform/model/model_kit.h"
#include "tests/platform/model/test_models.h"
#include "tests/support/temp_dir.h"
#include "tools/modelgen/file_writers.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What a client's file callback sees and serves: files by requested name, every request in order.
struct FileServer {
  std::map<std::wstring, Bytes> files;
  std::vector<std::wstring> requests;
  std::vector<std::thread::id> threads;
  int handed_out = 0;
  int released = 0;
  std::mutex mutex;

  static int Read(const wchar_t* name, void** buffer, int* size, void* user) {
    auto* self = static_cast<FileServer*>(user);
    std::lock_guard lock(self->mutex);
    self->requests.emplace_back(name);
    self->threads.push_back(std::this_thread::get_id());
    const auto it = self->files.find(name);
    if (it == self->files.end()) return -1;
    auto* copy = new uint8_t[it->second.size()];
    std::copy(it->second.begin(), it->second.end(), copy);
    *buffer = copy;
    *size = static_cast<int>(it->second.size());
    ++self->handed_out;
    return 0;
  }
  static int Release(void* buffer, void* user) {
    auto* self = static_cast<FileServer*>(user);
    std::lock_guard lock(self->mutex);
    delete[] static_cast<uint8_t*>(buffer);
    ++self->released;
    return 0;
  }
};

Bytes Vmd(const char* bone, float yaw, uint32_t last_frame) {
  return modelgen::WriteVmd(modeltest::OneTrackMotion(bone, {{0, 0}, {last_frame, yaw}}));
}

// The arm model loaded from memory with one motion, a turn of the root by 90 degrees over 30
// frames, as its motion number 0.
int LoadArm(FileServer& server, const Bytes& pmd) {
  server.files[L"model000L.vmd"] = Vmd("根元", 90, 30);
  return platform::LoadModelFromMemory(pmd.data(), pmd.size(), &FileServer::Read, &FileServer::Release, &server);
}

TEST(ModelKit, MemoryLoadAsksForNumberedMotionsFirstThenTextures) {
  const Bytes pmd = modelgen::WritePmd(modeltest::ArmModel());
  FileServer server;
  server.files[L"model000L.vmd"] = Vmd("根元", 90, 30);
  server.files[L"model001.vmd"] = Vmd("先", 45, 10);  // the second number without the "L"
  server.files[L"tex.tga"] = Bytes{1, 2, 3};
  const int model = platform::LoadModelFromMemory(pmd.data(), pmd.size(), &FileServer::Read, &FileServer::Release, &server);
  ASSERT_GT(model, 0) << platform::GetLastModelError();
  const std::vector<std::wstring> expected = {L"model000L.vmd", L"model001L.vmd", L"model001.vmd",
                                              L"model002L.vmd", L"model002.vmd",  L"tex.tga",
                                              L"sph.spa"};
  EXPECT_EQ(server.requests, expected);
  EXPECT_EQ(server.handed_out, server.released);
  EXPECT_EQ(platform::GetMotionCount(model), 2);
  EXPECT_FLOAT_EQ(platform::GetMotionLength(model, 0), 30.0f);
  EXPECT_FLOAT_EQ(platform::GetMotionLength(model, 1), 10.0f);
  EXPECT_EQ(platform::GetTextureCount(model), 2);
  EXPECT_EQ(platform::GetTextureFileName(model, 0), L"tex.tga");
  const auto data = platform::GetModelData(model);
  EXPECT_TRUE(data->textures[0].found);
  EXPECT_EQ(data->textures[0].image, (Bytes{1, 2, 3}));
  EXPECT_FALSE(data->textures[1].found);

  // Unnamed until the loader names them.
  EXPECT_EQ(platform::FindMotion(model, L"stand"), -1);
  EXPECT_EQ(platform::SetMotionName(model, 0, L"stand"), 0);
  EXPECT_EQ(platform::SetMotionName(model, 1, L"歩き"), 0);
  EXPECT_EQ(platform::SetMotionName(model, 2, L"none"), -1);
  EXPECT_EQ(platform::FindMotion(model, L"stand"), 0);
  EXPECT_EQ(platform::FindMotion(model, L"歩き"), 1);
  EXPECT_EQ(platform::GetMotionName(model, 1), L"歩き");
  platform::DeleteModel(model);
}

TEST(ModelKit, AttachmentsTimesAndRatesDriveThePose) {
  const Bytes pmd = modelgen::WritePmd(modeltest::ArmModel());
  FileServer server;
  const int model = LoadArm(server, pmd);
  ASSERT_GT(model, 0);
  const int tip = 1;
  // The tip sits 2 above the root; turning the root about y leaves it where it is, so watch
  // the root's local matrix instead.
  auto root_yaw = [&] {
    const glm::mat4 m = platform::GetFrameLocalMatrix(model, 0);
    return glm::degrees(std::atan2(m[2][0], m[0][0]));
  };
  const int a = platform::AttachMotion(model, 0);
  ASSERT_GE(a, 0);
  EXPECT_FLOAT_EQ(platform::GetAttachedMotionRate(model, a), 1.0f);
  EXPECT_FLOAT_EQ(platform::GetAttachedMotionTime(model, a), 0.0f);
  EXPECT_FLOAT_EQ(platform::GetAttachedMotionLength(model, a), 30.0f);
  EXPECT_NEAR(root_yaw(), 0.0f, 1e-3f);
  EXPECT_EQ(platform::SetAttachedMotionTime(model, a, 15.0f), 0);
  EXPECT_NEAR(root_yaw(), 45.0f, 1e-2f);  // half way to the last key's 90 degrees
  EXPECT_EQ(platform::SetAttachedMotionRate(model, a, 0.5f), 0);
  EXPECT_NEAR(root_yaw(), 22.5f, 1e-2f);  // the other half is the bind pose
  EXPECT_EQ(platform::GetFramePosition(model, tip), glm::vec3(0, 2, 0));

  // A second attachment of the same motion, and detaching.
  const int b = platform::AttachMotion(model, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(platform::DetachMotion(model, a), 0);
  EXPECT_EQ(platform::DetachMotion(model, a), -1);
  EXPECT_EQ(platform::SetAttachedMotionTime(model, a, 1.0f), -1);
  EXPECT_FLOAT_EQ(platform::GetAttachedMotionTime(model, a), -1.0f);
  EXPECT_EQ(platform::AttachMotion(model, 5), -1);
  EXPECT_EQ(platform::AttachMotion(model, -1), -1);
  EXPECT_NEAR(root_yaw(), 0.0f, 1e-3f);  // b at time 0
  platform::DeleteModel(model);
}

TEST(ModelKit, DuplicatesShareDataButNotState) {
  const Bytes pmd = modelgen::WritePmd(modeltest::ArmModel());
  FileServer server;
  const int model = LoadArm(server, pmd);
  platform::SetMotionName(model, 0, L"run");
  platform::SetModelPosition(model, {1, 2, 3});
  const int copy = platform::DuplicateModel(model);
  ASSERT_GT(copy, 0);
  EXPECT_NE(copy, model);
  EXPECT_EQ(platform::GetModelData(copy), platform::GetModelData(model));
  EXPECT_EQ(platform::FindMotion(copy, L"run"), 0);
  EXPECT_EQ(platform::GetModelPosition(copy), glm::vec3(1, 2, 3));
  platform::SetModelPosition(copy, {9, 9, 9});
  platform::SetMaterialOutlineWidth(copy, 0, 3.0f);
  platform::SetMotionName(copy, 0, L"walk");
  EXPECT_EQ(platform::GetModelPosition(model), glm::vec3(1, 2, 3));
  EXPECT_FLOAT_EQ(platform::GetMaterialOutlineWidth(model, 0), 1.0f);
  EXPECT_EQ(platform::FindMotion(model, L"run"), 0);
  EXPECT_EQ(platform::AttachMotion(copy, 0), 0);
  EXPECT_EQ(platform::GetAttachedMotionTime(model, 0), -1.0f);  // nothing attached to the original

  // Outline widths, both kinds, per material; out-of-range materials fail.
  EXPECT_EQ(platform::GetMaterialCount(model), 1);
  EXPECT_EQ(platform::SetMaterialOutlineDotWidth(model, 0, platform::GetMaterialOutlineDotWidth(model, 0) * 2), 0);
  EXPECT_FLOAT_EQ(platform::GetMaterialOutlineDotWidth(model, 0), 2.0f);
  EXPECT_EQ(platform::SetMaterialOutlineWidth(model, 1, 1.0f), -1);
  EXPECT_FLOAT_EQ(platform::GetMaterialOutlineWidth(model, -1), -1.0f);

  platform::ModelDrawState state;
  ASSERT_TRUE(platform::GetModelDrawState(copy, state));
  EXPECT_EQ(state.materials[0].outline_width, 3.0f);
  EXPECT_EQ(state.skinning.size(), 2u);
  EXPECT_EQ(glm::vec3(state.world[3]), glm::vec3(9, 9, 9));
  EXPECT_EQ(platform::DeleteModel(copy), 0);
  EXPECT_EQ(platform::DeleteModel(copy), -1);
  EXPECT_FALSE(platform::GetModelDrawState(copy, state));
  platform::DeleteModel(model);
}

TEST(ModelKit, AsynchronousLoadRunsOnTheLoadingThread) {
  const Bytes pmd = modelgen::WritePmd(modeltest::ArmModel());
  FileServer server;
  std::unique_lock hold(server.mutex);  // the load waits in its first callback until released
  platform::SetBackgroundModelLoading(true);
  const int model = LoadArm(server, pmd);
  platform::SetBackgroundModelLoading(false);
  ASSERT_GT(model, 0);
  EXPECT_TRUE(platform::IsModelLoading(model));
  EXPECT_EQ(platform::DuplicateModel(model), -1);
  EXPECT_EQ(platform::GetMotionCount(model), -1);
  hold.unlock();
  ASSERT_TRUE(platform::WaitModelLoaded(model));
  EXPECT_FALSE(platform::IsModelLoading(model));
  EXPECT_EQ(platform::GetMotionCount(model), 1);
  for (const auto& id : server.threads) EXPECT_NE(id, std::this_thread::get_id());
  const int copy = platform::DuplicateModel(model);
  EXPECT_GT(copy, 0);

  // A load that fails in the background leaves a dead handle with its reason.
  const Bytes junk = {'P', 'm', 'd', 0};
  platform::SetBackgroundModelLoading(true);
  const int bad = platform::LoadModelFromMemory(junk.data(), junk.size(), nullptr, nullptr, nullptr);
  platform::SetBackgroundModelLoading(false);
  ASSERT_GT(bad, 0);
  EXPECT_FALSE(platform::WaitModelLoaded(bad));
  EXPECT_FALSE(platform::IsModelLoading(bad));
  EXPECT_NE(platform::GetModelLoadError(bad).find("PMD"), std::string::npos);
  EXPECT_EQ(platform::DuplicateModel(bad), -1);
}

TEST(ModelKit, FailedLoadsGiveMinusOneAndAReason) {
  const Bytes mv1 = {'M', 'V', '1', '1', 0, 0};
  EXPECT_EQ(platform::LoadModelFromMemory(mv1.data(), mv1.size(), nullptr, nullptr, nullptr), -1);
  EXPECT_NE(platform::GetLastModelError().find("MV1"), std::string::npos);
  EXPECT_EQ(platform::LoadModelFromFile(L"/nonexistent/model.pmd"), -1);
  EXPECT_NE(platform::GetLastModelError().find("cannot read"), std::string::npos);
  EXPECT_EQ(platform::LoadModelFromFile(L"whatever.mv1"), -1);
  EXPECT_NE(platform::GetLastModelError().find("MV1"), std::string::npos);
  // Operations on handles that do not exist fail quietly.
  EXPECT_EQ(platform::SetModelPosition(12345678, {}), -1);
  EXPECT_EQ(platform::GetFrameCount(12345678), -1);
  EXPECT_FALSE(platform::QueryModelSegment(12345678, {0, 1, 0}, {0, -1, 0}).hit);
}

class TempFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.emplace("qqo_model_kit").path();
    fs::create_directories(dir_ / "resources" / "textures");
    fs::create_directories(dir_ / "model");
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    temp_.reset();
  }
  void Write(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  std::optional<TempDir> temp_;
  fs::path dir_, old_;
};

TEST_F(TempFolder, PathLoadFindsTexturesBesideInAnotherCaseOrSharedAndRefusesEscapes) {
  // Two materials: one names "Tex.TGA" (stored as tex.tga beside the model) and the sphere map
  // "shared.spa" (in resources/textures), the other "../secret.tga", outside: never read.
  platform::ModelData arm = modeltest::ArmModel();
  arm.textures = {{"Tex.TGA", {}, false}, {"shared.spa", {}, false}, {"../secret.tga", {}, false}};
  arm.materials.push_back(arm.materials[0]);
  arm.materials[0].index_count = 6;
  arm.materials[1].index_offset = 6;
  arm.materials[1].index_count = 6;
  arm.materials[1].texture = 2;
  arm.materials[1].sphere_texture = -1;
  Write(dir_ / "model" / "腕.pmd", modelgen::WritePmd(arm));
  Write(dir_ / "model" / "tex.tga", {7});
  Write(dir_ / "resources" / "textures" / "shared.spa", {8});
  Write(dir_ / "secret.tga", {9});
  Write(dir_ / "model" / "腕000.vmd", Vmd("根元", 10, 5));

  const int model = platform::LoadModelFromFile(unicode::Utf8ToUtf16((dir_ / "model" / "腕.pmd").string()));
  ASSERT_GT(model, 0) << platform::GetLastModelError();
  const auto data = platform::GetModelData(model);
  std::map<std::string, Bytes> found;
  for (const auto& t : data->textures) {
    if (t.found) found[t.file_name] = t.image;
  }
  EXPECT_EQ(found["Tex.TGA"], Bytes{7});
  EXPECT_EQ(found["shared.spa"], Bytes{8});
  EXPECT_EQ(found.count("../secret.tga"), 0u);
  EXPECT_EQ(platform::GetMotionCount(model), 1);
  EXPECT_FLOAT_EQ(platform::GetMotionLength(model, 0), 5.0f);
}

TEST(ModelKit, FramesAsTheInfoGeneratorMeasuresThem) {
  // Only a root frame's own translation equals its world position; the generated character's
  // root stands at 8, a fifth of which gives the height 1.60 of its info.json.
  const int model = platform::LoadModelFromFile(unicode::Utf8ToUtf16(modeltest::ResourcePath(modeltest::kUnknownPmd)));
  ASSERT_GT(model, 0) << platform::GetLastModelError();
  const int count = platform::GetFrameCount(model);
  ASSERT_EQ(count, 19);
  float best = 0;
  for (int f = 0; f < count; ++f) {
    const glm::vec3 p = platform::GetFramePosition(model, f);
    const glm::mat4 local = platform::GetFrameLocalMatrix(model, f);
    if (p.y > best && p == glm::vec3(local[3])) best = p.y;
    if (platform::GetFrameParent(model, f) >= 0 && p.y > 1.5f) {
      EXPECT_NE(p, glm::vec3(local[3])) << f;
    }
  }
  EXPECT_FLOAT_EQ(best, 8.0f);
  EXPECT_EQ(platform::GetFrameName(model, 0), L"センター");
  EXPECT_EQ(platform::GetTextureFileName(model, 0), L"eye.tga");
  platform::DeleteModel(model);
}

TEST(ModelKit, PlacementFacesTheConventionAndCollisionUsesTheScale) {
  const int stage = platform::LoadModelFromFile(unicode::Utf8ToUtf16(modeltest::ResourcePath(modeltest::kStageX)));
  ASSERT_GT(stage, 0) << platform::GetLastModelError();
  // A model at yaw a faces (-sin a, 0, -cos a).
  for (float a : {0.0f, 0.5f, 2.0f, -1.2f}) {
    platform::SetModelRotation(stage, {0, a, 0});
    const glm::vec3 front = glm::vec3(platform::GetModelMatrix(stage) * glm::vec4(0, 0, -1, 0));
    EXPECT_NEAR(glm::length(front - glm::vec3(-std::sin(a), 0, -std::cos(a))), 0.0f, 1e-5f) << a;
  }
  platform::SetModelRotation(stage, {0, 0, 0});
  EXPECT_FALSE(platform::QueryModelSegment(stage, {0, 100, -200}, {0, -100, -200}).hit);  // not set up
  platform::SetModelScale(stage, {20, 20, 20});
  ASSERT_EQ(platform::BuildModelCollision(stage, 128, 64, 128), 0);
  const platform::LineHit terrace = platform::QueryModelSegment(stage, {400, 1000, 800}, {400, -100, 800});
  ASSERT_TRUE(terrace.hit);
  EXPECT_NEAR(terrace.position.y, 40.0f, 1e-3f);
  EXPECT_FALSE(platform::QueryModelCapsule(stage, {-600, 20, -6}, {-600, 30, -6}, 8).empty());  // by the wall
  // Moving the model afterwards does not move its collision until it is set up again.
  platform::SetModelPosition(stage, {0, 100, 0});
  EXPECT_NEAR(platform::QueryModelSegment(stage, {400, 1000, 800}, {400, -100, 800}).position.y, 40.0f, 1e-3f);
  platform::BuildModelCollision(stage, 128, 64, 128);
  EXPECT_NEAR(platform::QueryModelSegment(stage, {400, 1000, 800}, {400, -100, 800}).position.y, 140.0f, 1e-3f);
  EXPECT_EQ(platform::ReleaseModelCollision(stage), 0);
  EXPECT_EQ(platform::ReleaseModelCollision(stage), -1);
  EXPECT_FALSE(platform::QueryModelSegment(stage, {400, 1000, 800}, {400, -100, 800}).hit);
  platform::DeleteModel(stage);
}

}  // namespace

namespace {

TEST(ModelKit, HandlesServeSeveralThreadsAtOnce) {
  // The loader, the main thread and script threads all use the kit: copies made, posed,
  // queried and deleted from several threads while the original is read.
  const int stage = platform::LoadModelFromFile(unicode::Utf8ToUtf16(modeltest::ResourcePath(modeltest::kStageX)));
  const int figure = platform::LoadModelFromFile(unicode::Utf8ToUtf16(modeltest::ResourcePath(modeltest::kUnknownPmd)));
  ASSERT_GT(stage, 0);
  ASSERT_GT(figure, 0);
  platform::BuildModelCollision(stage, 64, 32, 64);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const int copy = platform::DuplicateModel(figure);
        if (copy < 0) ++failures;
        platform::SetModelPosition(copy, {float(t), float(i), 0});
        platform::GetFramePosition(copy, 3);
        platform::ModelDrawState state;
        if (!platform::GetModelDrawState(copy, state) || state.skinning.size() != 19) ++failures;
        if (!platform::QueryModelSegment(stage, {0, 100, -10}, {0, -100, -10}).hit) ++failures;
        platform::DeleteModel(copy);
      }
    });
  }
  for (int i = 0; i < 200; ++i) platform::GetFramePosition(figure, i % 19);
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  platform::DeleteModel(stage);
  platform::DeleteModel(figure);
}

}  // namespace
