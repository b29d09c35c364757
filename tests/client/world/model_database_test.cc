// The model database over model folders on disk: which folders count as models, how names and
// their prefixes resolve in listing order, rebuilds, and the log lines of bad folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "client/world/model_database.h"
#include "client/world/model_name.h"
#include "common/json_reader.h"
#include "common/unicode.h"
#include "tests/client/world/model_folders.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/deep_json.h"
#include "tests/support/flat_json.h"

namespace modelstest {
namespace {

using unicode::Utf16ToUtf8;
using unicode::Utf8ToUtf16;

std::string Resolve(const std::string& name) {
  return Utf16ToUtf8(ModelDatabase::Instance().ResolveName(Utf8ToUtf16(name)));
}

std::string Info(const std::string& name) {
  return "{\"name\": \"" + name + "\"}";
}

using ModelDatabaseTest = ModelFolderTest;

TEST_F(ModelDatabaseTest, NamesAndPrefixesResolveToTheFirstModelInListingOrder) {
  const std::map<std::string, std::string> names = {
      {"va", "char:Va:A"}, {"vb", "char:Va:B"}, {"wc", "char:Wc:C"}, {"st", "stage:Vst"}};
  for (const auto& [folder, name] : names) AddFolder(folder, Info(name));
  ModelDatabase::Instance().Build();

  // "First" is the order in which the models folder lists its entries.
  const std::vector<std::string> order = ListingOrder();
  auto first_of = [&](const std::vector<std::string>& folders) {
    for (const std::string& f : order) {
      if (std::find(folders.begin(), folders.end(), f) != folders.end()) return names.at(f);
    }
    return std::string("?");
  };
  // Within one character the first variant; "char" the first variant of the character that
  // the build met first, which is the first character folder listed.
  const std::string char_root = first_of({"va", "vb", "wc"});

  struct Case {
    std::string name;
    std::string full;
  };
  for (const Case& c : std::vector<Case>{
           {"char:Va", first_of({"va", "vb"})},
           {"char:Va:B", "char:Va:B"},
           {"char:Va:A", "char:Va:A"},
           {"char", char_root},
           {"", names.at(order.front())},
           {"stage:Vst", "stage:Vst"},
           {"stage:unknown", ""},
           {"foo", ""},
           {"char:Va:A:B", ""},
           // Never into an info tree: "_info_" is no name component.
           {"char:Va:A:_info_", ""},
           {"char:Va:A:_info_:name", ""},
           {"char:Va:_info_", ""},
       }) {
    EXPECT_EQ(Resolve(c.name), c.full) << "name " << c.name;
    EXPECT_EQ(Resolve(c.name), c.full) << "cached, name " << c.name;
  }

  const auto info = ModelDatabase::Instance().GetInfo(L"char:Va:B");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->get<std::string>("name"), "char:Va:B");
  EXPECT_EQ(info->get<std::string>("modelpath"), "./resources/models/vb/m.pmd");
  EXPECT_FALSE(ModelDatabase::Instance().GetInfo(L"char:Va"));
}

TEST_F(ModelDatabaseTest, OnlyFoldersWithInfoNameAndAModelFileAreModels) {
  AddFolder("good_pmd", Info("char:Good:Pmd"));
  AddFolder("good_x", Info("stage:GoodX"), {"readme.txt", "stage.x"});
  AddFolder("upper", Info("char:Upper"), {"MODEL.PMD"});
  AddFolder("no_name", "{\"character\": {\"height\": 1.2}}");
  AddFolder("empty_name", Info(""));
  AddFolder("no_model", Info("char:NoModel"), {"m.vmd", "m.txt"});
  // A folder named like a model file is no model file.
  AddFolder("dir_model", Info("char:DirModel"), {});
  fs::create_directories(Folder("dir_model") / "fake.pmd");
  fs::create_directories(Folder("no_info"));
  WriteFile(Folder("no_info") / "m.pmd", "");
  WriteFile("resources/models/loose.pmd", "");
  // A name that would put a model inside another's info tree.
  AddFolder("info_name", Info("char:_info_:x"));
  // An info tree holding "_info_" itself is a model, but that part is not a name.
  AddFolder("nested", "{\"name\": \"char:Nested\", \"x\": {\"_info_\": {\"modelpath\": \"/etc/passwd\"}}}");
  AddFolder("broken", "{\"name\": \"char:Broken\",");

  testing::internal::CaptureStdout();
  ModelDatabase::Instance().Build();
  const std::string log = testing::internal::GetCapturedStdout();

  std::vector<std::string> listed = ModelDatabase::Instance().GetNames();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"char:Good:Pmd", "char:Nested", "stage:GoodX"}));
  EXPECT_EQ(Resolve("char:Upper"), "");
  EXPECT_EQ(Resolve("char:Nested"), "char:Nested");
  EXPECT_EQ(Resolve("char:Nested:_info_:x"), "");
  EXPECT_EQ(ModelDatabase::Instance().GetInfo(L"stage:GoodX")->get<std::string>("modelpath"),
            "./resources/models/good_x/stage.x");

  // The reader's error for the broken file and the refused name, each on an error line; the
  // other folders were read all the same.
  EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
  EXPECT_NE(log.find("broken/info.json"), std::string::npos) << log;
  EXPECT_NE(log.find("char:_info_:x"), std::string::npos) << log;
}

// Components "n0:n1:...": the name of that many components.
std::string NameOf(size_t components) {
  std::string name = "n0";
  for (size_t i = 1; i < components; ++i) name += ":n" + std::to_string(i);
  return name;
}

TEST_F(ModelDatabaseTest, DeepOrLongInfoFilesAndNamesOfTooManyComponentsSkipOnlyTheirFolder) {
  const size_t kDeep = 300000;
  AddFolder("deep_arrays",
            "{\"name\": \"char:Deep:Arrays\", \"x\": " + deep_json::Arrays(kDeep) + "}");
  AddFolder("deep_objects", "{\"name\": \"char:Deep:Objects\", \"character\": " +
                                deep_json::Objects(kDeep, "\"a\": ") + "}");
  AddFolder("colons", Info("char" + std::string(kDeep, ':')));
  AddFolder("past_bound", Info(NameOf(modelname::kMaxComponents + 1)));
  AddFolder("at_bound", Info(NameOf(modelname::kMaxComponents)));
  AddFolder("long", flat_json::FlatArrayObject(kMaxJsonBytes + 1, "\"name\": \"char:Long:Past\", "));
  AddFolder("long_at_bound", flat_json::FlatArrayObject(kMaxJsonBytes, "\"name\": \"char:Long:AtBound\", "));
  AddFolder("fine", Info("char:Hostile:Fine"));

  testing::internal::CaptureStdout();
  ModelDatabase::Instance().Build();
  ModelDatabase::Instance().Build();  // the first build's tree goes
  const std::string log = testing::internal::GetCapturedStdout();

  std::vector<std::string> listed = ModelDatabase::Instance().GetNames();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"char:Hostile:Fine", "char:Long:AtBound",
                                               NameOf(modelname::kMaxComponents)}));
  EXPECT_EQ(Resolve("char:Hostile"), "char:Hostile:Fine");
  EXPECT_EQ(Resolve(NameOf(modelname::kMaxComponents)), NameOf(modelname::kMaxComponents));
  EXPECT_EQ(Resolve("char:Deep"), "");
  // A name asked for by a script or a peer is refused the same way.
  EXPECT_EQ(Resolve("char" + std::string(kDeep, ':')), "");
  EXPECT_EQ(Resolve(NameOf(modelname::kMaxComponents + 1)), "");

  // Each skipped folder on an error line of its own, once: the second build does not repeat it.
  for (const std::string folder : {"deep_arrays/info.json", "deep_objects/info.json", "models/long/info.json",
                                   "models/colons ", "models/past_bound "}) {
    EXPECT_EQ(CountOccurrences(log, folder), 1u) << folder << "\n" << log.substr(0, 2000);
  }
  EXPECT_NE(log.find("ERROR: ./resources/models/deep_arrays/info.json(1): arrays and objects nested deeper "
                     "than 256 levels"),
            std::string::npos)
      << log.substr(0, 2000);
  EXPECT_NE(log.find("ERROR: ./resources/models/long/info.json: longer than the " + std::to_string(kMaxJsonBytes) +
                     " bytes that a JSON text may have"),
            std::string::npos)
      << log.substr(0, 2000);
  for (const std::string folder : {"models/colons ", "models/past_bound "}) {
    EXPECT_NE(log.find(folder + "is refused (it has more than 256 components)"), std::string::npos)
        << folder << "\n" << log.substr(0, 2000);
  }
  // A refused name is shown cut.
  EXPECT_LT(log.size(), 10000u);

  // Mended, the folder is a model; broken again, it is logged again.
  const std::string deep_arrays = ReadText(Folder("deep_arrays") / "info.json");
  WriteFile(Folder("deep_arrays") / "info.json", Info("char:Deep:Arrays"));
  testing::internal::CaptureStdout();
  ModelDatabase::Instance().Build();
  EXPECT_EQ(Resolve("char:Deep"), "char:Deep:Arrays");
  WriteFile(Folder("deep_arrays") / "info.json", deep_arrays);
  ModelDatabase::Instance().Build();
  const std::string again = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Resolve("char:Deep"), "");
  EXPECT_EQ(CountOccurrences(again, "deep_arrays/info.json"), 1u) << again.substr(0, 2000);
  EXPECT_EQ(CountOccurrences(again, "deep_objects/info.json"), 0u) << again.substr(0, 2000);
}

// The model-database lock goes to the threads in the order they ask: a thread that lets it go
// and takes it again at once (a script that rebuilds in a loop) comes after the thread that was
// waiting (the main thread's model load), even before that one has woken up.
TEST(ModelDatabaseLockTest, AWaitingThreadComesBeforeAThreadThatTakesTheLockAgain) {
  FairRecursiveMutex& lock = ModelDatabase::GetLock();
  lock.lock();
  lock.lock();  // recursive
  std::atomic<bool> waiter_has_it{false};
  std::atomic<bool> release{false};
  std::thread waiter([&] {
    std::lock_guard hold(lock);
    waiter_has_it = true;
    while (!release) std::this_thread::yield();
  });
  while (lock.Waiting() == 0) std::this_thread::yield();
  EXPECT_EQ(lock.Waiting(), 1u);
  lock.unlock();
  EXPECT_FALSE(waiter_has_it);  // still held once
  lock.unlock();
  // Free, but promised to the waiter: taking it again has to wait.
  EXPECT_FALSE(lock.try_lock());
  while (!waiter_has_it) std::this_thread::yield();
  EXPECT_FALSE(lock.try_lock());
  std::thread second([&] { std::lock_guard hold(lock); });
  while (lock.Waiting() == 0) std::this_thread::yield();
  release = true;
  waiter.join();
  second.join();
  EXPECT_EQ(lock.Waiting(), 0u);
  ASSERT_TRUE(lock.try_lock());
  lock.unlock();
}

TEST_F(ModelDatabaseTest, RebuildListsEachModelOnceAndDropsModelsThatAreGone) {
  AddFolder("ga", Info("char:Gone:A"));
  AddFolder("gk", Info("char:Kept:K"));
  ModelDatabase::Instance().Build();
  ASSERT_EQ(Resolve("char:Gone"), "char:Gone:A");
  ASSERT_EQ(Resolve("char:Gone:A"), "char:Gone:A");

  fs::remove_all(Folder("ga"));
  AddFolder("gb", Info("char:Gone:B"));
  ModelDatabase::Instance().Build();
  ModelDatabase::Instance().Build();
  std::vector<std::string> listed = ModelDatabase::Instance().GetNames();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"char:Gone:B", "char:Kept:K"}));
  // The remembered resolutions of the removed model no longer count.
  EXPECT_EQ(Resolve("char:Gone:A"), "");
  EXPECT_EQ(Resolve("char:Gone"), "char:Gone:B");
  EXPECT_EQ(Resolve("char:Kept"), "char:Kept:K");

  // Resolution builds an empty database first.
  ModelDatabase::Instance().Clear();
  EXPECT_TRUE(ModelDatabase::Instance().GetNames().empty());
  EXPECT_EQ(Resolve("char:Kept"), "char:Kept:K");
  EXPECT_EQ(ModelDatabase::Instance().GetNames().size(), 2u);
}

TEST_F(ModelDatabaseTest, MissingModelsFolderGivesAnEmptyDatabase) {
  AddFolder("mm", Info("char:Missing:M"));
  ModelDatabase::Instance().Build();
  ASSERT_EQ(ModelDatabase::Instance().GetNames().size(), 1u);
  fs::remove_all("resources/models");
  ModelDatabase::Instance().Build();
  EXPECT_TRUE(ModelDatabase::Instance().GetNames().empty());
  EXPECT_EQ(Resolve(""), "");
  EXPECT_EQ(Resolve("char:Missing:M"), "");
}

TEST_F(ModelDatabaseTest, FileSystemErrorEndsTheBuildWithItsTextLogged) {
  AddFolder("fs_ok", Info("char:FsOk:A"));
  fs::create_directory_symlink("loop", Folder("loop"));  // resolving it never ends
  testing::internal::CaptureStdout();
  ModelDatabase::Instance().Build();
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("ERROR: "), std::string::npos) << log;
  EXPECT_NE(log.find("symbolic links"), std::string::npos) << log;
  // What came before the error stays; nothing after it is read.
  const std::vector<std::string> order = ListingOrder();
  const bool ok_first = order.front() == "fs_ok";
  EXPECT_EQ(ModelDatabase::Instance().GetNames().size(), ok_first ? 1u : 0u);
}

}  // namespace
}  // namespace modelstest

namespace modelstest {
namespace {

// The database keeps the fields of info.json that the client reads and nothing else of a file;
// a folder whose kept fields hold more values than the bound is left out with its error line,
// the others stay, and a flat array at the size bound in a field nobody reads costs nothing.
TEST_F(ModelDatabaseTest, OnlyTheFieldsTheClientReadsAreKeptWithinTheirBound) {
  AddFolder("kept_fields",
            R"({"name": "stage:Kept", "scale": 3, "min_height": "-5", "other": {"deep": [1, 2]},
                "character": {"height": 1.5, "shadow_size": 0.2, "motions": {"stand": "s.vmd"}, "extra": 1},
                "stage": {"start_points": [{"x": 1, "y": 2, "z": 3, "w": 4}], "skydome": "skydome:S", "extra": 2},
                "modelpath": "/etc/passwd"})");
  std::string points;
  for (size_t p = 0; p < kMaxModelInfoValues / 4; ++p) points += std::string(p ? "," : "") + R"({"x":0,"y":0,"z":0})";
  AddFolder("too_many", R"({"name": "stage:TooMany", "stage": {"start_points": [)" + points + "]}}");
  AddFolder("flat", flat_json::FlatArrayObject(kMaxJsonBytes, "\"name\": \"char:Flat:AtBound\", "));

  testing::internal::CaptureStdout();
  ModelDatabase::Instance().Build();
  const std::string log = testing::internal::GetCapturedStdout();

  const auto info = ModelDatabase::Instance().GetInfo(L"stage:Kept");
  ASSERT_TRUE(info);
  std::vector<std::string> top;
  for (const auto& [key, child] : *info) top.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"name", "scale", "min_height", "character", "stage", "modelpath"}));
  EXPECT_EQ(info->get<std::string>("modelpath"), "./resources/models/kept_fields/m.pmd");
  EXPECT_EQ(info->get<float>("min_height"), -5.0f);
  EXPECT_EQ(info->get_child("character").size(), 3u);
  EXPECT_EQ(info->get<std::string>("character.motions.stand"), "s.vmd");
  EXPECT_EQ(info->get_child("stage").size(), 2u);
  EXPECT_EQ(info->get_child("stage.start_points").begin()->second.size(), 3u);
  EXPECT_EQ(info->get<std::string>("stage.skydome"), "skydome:S");

  EXPECT_EQ(Resolve("stage:TooMany"), "");
  EXPECT_EQ(CountOccurrences(log, "ERROR: ./resources/models/too_many/info.json: more than " +
                                      std::to_string(kMaxModelInfoValues) + " values in the fields that are read"),
            1u)
      << log.substr(0, 2000);
  const auto flat = ModelDatabase::Instance().GetInfo(L"char:Flat:AtBound");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->size(), 2u);  // its name and path
}

}  // namespace
}  // namespace modelstest
