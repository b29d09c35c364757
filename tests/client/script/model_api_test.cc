// The Model API of cards: Model.rebuild runs the info.json generator and the build in the
// script's own call, under the model-database lock, so Model.all right after it lists the models
// as the folder holds them now, a hostile info.json is skipped there like at start, and a card
// that rebuilds on and on hands the main thread no work and leaves it its turn at the lock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/world/model_database.h"
#include "tests/client/script/card_test_support.h"
#include "tests/support/deep_json.h"

namespace {

using cards_test::CardsTest;
using cards_test::Eval;

class ModelApiTest : public CardsTest {
 protected:
  void SetUp() override {
    CardsTest::SetUp();
    WriteSimpleCard("models", "");
    manager_->LoadCards();
    card_ = Find("models");
    ASSERT_TRUE(card_);
    InstallRecorders();
  }
  void TearDown() override {
    card_.reset();
    CardsTest::TearDown();
  }

  // A model folder of the working folder: info.json and an (empty) model file.
  void AddModel(const std::string& folder, const std::string& info_json) {
    WriteFile("resources/models/" + folder + "/info.json", info_json);
    WriteFile("resources/models/" + folder + "/m.pmd", "");
  }
  void AddModelNamed(const std::string& folder, const std::string& name) {
    AddModel(folder, "{\"name\": \"" + name + "\"}");
  }
  // An info.json whose name is fine and whose arrays nest 300,000 deep.
  static std::string DeepInfo(const std::string& name) {
    return "{\"name\": \"" + name + "\", \"x\": " + deep_json::Arrays(300000) + "}";
  }

  std::shared_ptr<Card> card_;
};

bool Lists(const std::string& all, const std::string& name) {
  return ("|" + all + "|").find("|" + name + "|") != std::string::npos;
}

TEST_F(ModelApiTest, AllRightAfterRebuildListsTheFoldersAsTheyAreNow) {
  MainThreadQueue& queue = manager_->main_thread_queue();
  AddModelNamed("api_first", "char:ModelApi:First");
  const std::string first = Eval(*card_, "Model.rebuild(); Model.all().join('|')");
  EXPECT_TRUE(Lists(first, "char:ModelApi:First")) << first;

  // From a timer thread, with a folder whose info.json nests 300,000 deep beside a new one:
  // the deep one is skipped with its error line, the others are listed.
  const size_t deep_lines = cards_test::LogCount("api_deep/info.json(1): arrays and objects nested deeper");
  AddModel("api_deep", DeepInfo("char:ModelApi:Deep"));
  AddModelNamed("api_second", "char:ModelApi:Second");
  Eval(*card_, "Script.setTimeout(function () { Model.rebuild(); record(Model.all().join('|')); }, 0)");
  ASSERT_TRUE(cards_test::WaitUntil([&] { return !Records().empty(); }));
  const std::string second = Records().front();
  EXPECT_TRUE(Lists(second, "char:ModelApi:First")) << second;
  EXPECT_TRUE(Lists(second, "char:ModelApi:Second")) << second;
  EXPECT_FALSE(Lists(second, "char:ModelApi:Deep")) << second;
  EXPECT_EQ(cards_test::LogCount("api_deep/info.json(1): arrays and objects nested deeper"), deep_lines + 1);
  // A folder that is gone is gone from the list in the same call.
  std::filesystem::remove_all("resources/models/api_first");
  const std::string third = Eval(*card_, "Model.rebuild(); Model.all().join('|')");
  EXPECT_FALSE(Lists(third, "char:ModelApi:First")) << third;
  EXPECT_TRUE(Lists(third, "char:ModelApi:Second")) << third;
  // Nothing was left for the main thread.
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(ModelDatabase::Instance().ResolveName(L"char:ModelApi"), L"char:ModelApi:Second");
}

// The main thread's frames take the model-database lock (as a character's model load does)
// while a card rebuilds in a loop that ends only once a rebuild lists the model "Stop": each
// frame gets the lock between two rebuilds and finds no work queued, so the frames go on while
// the loop runs, and the loop, which the script limit would end after 5 s, sees the folder that
// the test adds after its frames and ends by itself.
TEST_F(ModelApiTest, ARebuildLoopLeavesTheFramesTheirTurnAndQueuesNothing) {
  MainThreadQueue& queue = manager_->main_thread_queue();
  AddModelNamed("loop_a", "char:ModelLoop:A");
  AddModel("loop_deep", DeepInfo("char:ModelLoop:Deep"));
  Eval(*card_, "Script.setTimeout(function () {"
               "  while (Model.all().indexOf('char:ModelLoop:Stop') < 0) {"
               "    Model.rebuild(); record('rebuilt'); }"
               "  record('done'); }, 0)");
  ASSERT_TRUE(cards_test::WaitUntil([&] { return RecordCount("rebuilt") > 0; }));

  const size_t before = RecordCount("rebuilt");
  constexpr int kFrames = 30;
  for (int frame = 0; frame < kFrames; ++frame) {
    EXPECT_EQ(queue.Size(), 0u) << "frame " << frame;
    manager_->RunMainThreadTasks();
    EXPECT_EQ(ModelDatabase::Instance().ResolveName(L"char:ModelLoop"), L"char:ModelLoop:A")
        << "frame " << frame;
    // The next frame comes after at least one more rebuild.
    const size_t now = RecordCount("rebuilt");
    ASSERT_TRUE(
        cards_test::WaitUntil([&] { return RecordCount("rebuilt") > now || RecordCount("done") > 0; }));
  }
  // The loop ran on all the while.
  EXPECT_EQ(RecordCount("done"), 0u);
  EXPECT_GE(RecordCount("rebuilt"), before + kFrames);

  AddModelNamed("loop_stop", "char:ModelLoop:Stop");
  ASSERT_TRUE(cards_test::WaitUntil([&] { return RecordCount("done") > 0; }))
      << RecordCount("rebuilt") << " rebuilds";
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
