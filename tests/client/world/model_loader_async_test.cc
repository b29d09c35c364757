// Background loads: while the kit still loads a model every request shares its handle; once it
// is loaded its motions are named for every later user, a synchronous request waits for it,
// and each record gets a kit model of its own. The kit's loading thread is held busy by a load
// of the test's own whose file request waits until the test lets it go.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "client/world/model_database.h"
#include "client/world/model_loader.h"
#include "common/unicode.h"
#include "platform/model/model_file.h"
#include "platform/model/model_kit.h"
#include "tests/client/world/model_folders.h"

namespace modelstest {
namespace {

using unicode::Utf8ToUtf16;

// Occupies the kit's loading thread until Release.
class LoaderBlocker {
 public:
  LoaderBlocker() {
    image_ = *platform::ReadWholeFile(GeneratedResource(kCharacterFolder + "/" + kCharacterFile), 1 << 24);
    {
      std::lock_guard lock(ModelDatabase::GetLock());  // as every user of the switch does
      platform::SetBackgroundModelLoading(true);
      handle_ = platform::LoadModelFromMemory(image_.data(), image_.size(), &Read, &Free, this);
      platform::SetBackgroundModelLoading(false);
    }
    entered_.get_future().wait();
  }
  ~LoaderBlocker() {
    Release();
    platform::WaitModelLoaded(handle_);
    platform::DeleteModel(handle_);
  }
  void Release() {
    std::call_once(released_once_, [this] { release_.set_value(); });
  }

 private:
  static int Read(const wchar_t*, void**, int*, void* user) {
    auto* self = static_cast<LoaderBlocker*>(user);
    std::call_once(self->entered_once_, [self] { self->entered_.set_value(); });
    self->released_.wait();
    return -1;
  }
  static int Free(void*, void*) { return 0; }

  std::vector<uint8_t> image_;
  int handle_ = -1;
  std::promise<void> entered_;
  std::once_flag entered_once_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::once_flag released_once_;
};

ModelHandle Load(const std::string& name, bool async) {
  return ModelLoader::Instance().LoadByName(Utf8ToUtf16(name), async, ModelRole::kCharacter);
}

void ExpectStandAndRun(int handle) {
  EXPECT_EQ(platform::GetMotionCount(handle), 2);
  EXPECT_EQ(platform::FindMotion(handle, L"stand"), 0);
  EXPECT_EQ(platform::FindMotion(handle, L"run"), 1);
  EXPECT_EQ(platform::FindMotion(handle, L"walk"), -1);
}

const char kMotions[] =
    R"({"stand": "basic_stand.vmd", "walk": "no_such_walk.vmd", "run": "basic_run.vmd"})";

class ModelLoaderAsyncTest : public ModelFolderTest {
 protected:
  void SetUp() override {
    ModelFolderTest::SetUp();
    AddSharedMotions();
  }
};

TEST_F(ModelLoaderAsyncTest, RequestsDuringTheLoadShareItsHandleUntilFinished) {
  AddCharacter("async_twice", "char:AsyncTwice:A", kMotions);
  ModelDatabase::Instance().Build();
  LoaderBlocker blocker;
  ModelHandle a = Load("char:AsyncTwice", true);
  ModelHandle b = Load("char:AsyncTwice:A", true);
  const int original = a.GetHandle();
  ASSERT_NE(original, -1);
  EXPECT_EQ(b.GetHandle(), original);
  EXPECT_TRUE(a.IsAsync());
  EXPECT_TRUE(b.IsAsync());
  EXPECT_TRUE(platform::IsModelLoading(original));
  EXPECT_FALSE(ModelLoader::Instance().FinishLoad(a));
  EXPECT_TRUE(a.IsAsync());

  blocker.Release();
  ASSERT_TRUE(platform::WaitModelLoaded(original));
  EXPECT_TRUE(ModelLoader::Instance().FinishLoad(a));
  EXPECT_TRUE(ModelLoader::Instance().FinishLoad(b));
  EXPECT_FALSE(a.IsAsync());
  EXPECT_NE(a.GetHandle(), original);
  EXPECT_NE(b.GetHandle(), original);
  EXPECT_NE(a.GetHandle(), b.GetHandle());
  for (const int h : {original, a.GetHandle(), b.GetHandle()}) {
    SCOPED_TRACE(h);
    ExpectStandAndRun(h);
  }
  // The finished records own their kit models; the original stays.
  const int mine = a.GetHandle();
  a = ModelHandle();
  EXPECT_EQ(platform::GetMotionCount(mine), -1);
  ExpectStandAndRun(original);
}

TEST_F(ModelLoaderAsyncTest, BackgroundFirstLoadNamesTheMotionsOfLaterUsers) {
  AddCharacter("async_names", "char:AsyncNames:A", kMotions);
  ModelDatabase::Instance().Build();
  const ModelHandle first = Load("char:AsyncNames", true);
  ASSERT_NE(first.GetHandle(), -1);
  ASSERT_TRUE(platform::WaitModelLoaded(first.GetHandle()));
  // Another player with that model, loaded at once.
  const ModelHandle other = Load("char:AsyncNames", false);
  EXPECT_FALSE(other.IsAsync());
  EXPECT_NE(other.GetHandle(), first.GetHandle());
  ExpectStandAndRun(other.GetHandle());
  ModelLoader::Instance().NameLoadedMotions();
  ExpectStandAndRun(first.GetHandle());
}

// The background load ends exactly while another user's copy is made: between the copy's
// look at the finished loads and its question whether this one still loads.
LoaderBlocker* ending_blocker = nullptr;
int ending_handle = -1;
void EndTheLoadNow() {
  ending_blocker->Release();
  platform::WaitModelLoaded(ending_handle);
}

TEST_F(ModelLoaderAsyncTest, ACopyMadeJustAsTheLoadEndsHasTheMotionNames) {
  AddCharacter("async_race", "char:AsyncRace:A", kMotions);
  ModelDatabase::Instance().Build();
  LoaderBlocker blocker;
  const ModelHandle first = Load("char:AsyncRace", true);
  ASSERT_TRUE(first.IsAsync());
  ASSERT_TRUE(platform::IsModelLoading(first.GetHandle()));

  ending_blocker = &blocker;
  ending_handle = first.GetHandle();
  ModelLoader::SetBeforeLoadingCheckForTest(&EndTheLoadNow);
  const ModelHandle second = Load("char:AsyncRace", true);
  ModelLoader::SetBeforeLoadingCheckForTest(nullptr);

  EXPECT_FALSE(platform::IsModelLoading(first.GetHandle()));
  EXPECT_FALSE(second.IsAsync());
  EXPECT_NE(second.GetHandle(), first.GetHandle());
  ExpectStandAndRun(second.GetHandle());
}

TEST_F(ModelLoaderAsyncTest, SynchronousLoadWaitsForTheBackgroundLoad) {
  AddCharacter("async_sync", "char:AsyncSync:A", kMotions);
  ModelDatabase::Instance().Build();
  LoaderBlocker blocker;
  const ModelHandle background = Load("char:AsyncSync", true);
  ASSERT_TRUE(background.IsAsync());
  ASSERT_TRUE(platform::IsModelLoading(background.GetHandle()));
  // Lets the kit go on while the synchronous request below is waiting (or about to).
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    blocker.Release();
  });
  const ModelHandle now = Load("char:AsyncSync", false);
  releaser.join();
  EXPECT_FALSE(now.IsAsync());
  EXPECT_NE(now.GetHandle(), background.GetHandle());
  EXPECT_FALSE(platform::IsModelLoading(now.GetHandle()));
  ExpectStandAndRun(now.GetHandle());
}

TEST_F(ModelLoaderAsyncTest, FailedBackgroundLoadFinishesWithoutAModel) {
  AddFolder("async_broken", R"({"name": "char:AsyncBroken"})", {});
  WriteFile(Folder("async_broken") / "m.pmd", "not a model");
  ModelDatabase::Instance().Build();
  ModelHandle model = Load("char:AsyncBroken", true);
  // A background load hands out a handle at once; the file's fault shows when it has ended.
  ASSERT_TRUE(model.IsAsync());
  EXPECT_FALSE(platform::WaitModelLoaded(model.GetHandle()));
  EXPECT_TRUE(ModelLoader::Instance().FinishLoad(model));
  EXPECT_EQ(model.GetHandle(), -1);
  EXPECT_EQ(model.GetName(), "char:AsyncBroken");
}

}  // namespace
}  // namespace modelstest
