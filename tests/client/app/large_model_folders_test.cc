// The real client program with model folders whose info.json is a flat array just under the
// JSON reader's size bound, the costliest text per byte that the reader takes. The database
// keeps the fields it reads of each folder, not the file's tree, and reads one file at a time,
// so eight such folders cost the client's start little more than none: the title comes up, its
// peak memory stays within a bound over that of the same tree without them, and every folder is
// a model that a card lists. A folder of many PMD files beside a large file costs the disk the
// large file once.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "common/json_reader.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/title_screen.h"
#include "tests/support/files.h"
#include "tests/support/flat_json.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kFolders = 8;
// What the folders may add to the client's peak: the text of the one file being read and the
// fields kept of all, with room for the loader's own variation and AddressSanitizer's quarantine.
constexpr size_t kGrowthBoundKiB = 64 * 1024 + kSanitizerQuarantineKiB;

struct TitleRun {
  size_t peak_kib = 0;
  double seconds = 0;
  std::string listed;
};

// Starts the client on the tree, waits for its title, and takes its peak memory, the time the
// title took and what the lister card printed.
TitleRun RunToTitle(ClientTree& tree, const std::string& shot) {
  TitleRun run;
  VirtualDisplay display;
  const auto start = std::chrono::steady_clock::now();
  ClientProcess client(tree, display);
  EXPECT_TRUE(ReachTitle(client)) << client.Log();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(WaitForWindow(client, ShowsTitle)) << "the title screen does not show";
  run.peak_kib = PeakResidentKiB(client.pid());
  client.Screenshot(shot);
  EXPECT_TRUE(client.WaitForStdout("models at load: ", 20s)) << client.Stdout();
  const std::string out = client.Stdout();
  const size_t at = out.find("models at load: ");
  if (at != std::string::npos) run.listed = out.substr(at, out.find('\n', at) - at);
  EXPECT_EQ(client.CountInLog("ERROR: "), 0u) << client.Log();
  client.Signal(SIGTERM);
  EXPECT_EQ(client.WaitExit(15s), 0) << client.Log();
  return run;
}

constexpr char kListerCard[] = "/***MetaData***\n{\"name\": \"lister\"}\n***MetaData***/\n"
                               "Script.print(\"models at load: \" + Model.all().join(\"|\"));\n";

TEST(LargeModelFoldersApp, EightFoldersAtTheJsonBoundCostTheirFieldsAndTheTitleComesUp) {
  ClientTree plain;
  plain.AddCard("lister", kListerCard);
  const TitleRun without = RunToTitle(plain, "model_folders_plain_title");

  ClientTree tree;
  tree.AddCard("lister", kListerCard);
  for (int i = 0; i < kFolders; ++i) {
    const fs::path folder = tree.dir() / "resources" / "models" / ("bound_" + std::to_string(i));
    const std::string info = flat_json::FlatArrayObject(
        kMaxJsonBytes, "\"name\": \"char:Bound:" + std::to_string(i) + "\", \"character\": {\"height\": 1.5}, ");
    ASSERT_EQ(info.size(), kMaxJsonBytes);
    WriteFile(folder / "info.json", info);
    WriteFile(folder / "m.pmd", "");
  }
  const TitleRun with = RunToTitle(tree, "model_folders_bound_title");

  std::printf("title without the folders: peak %zu KiB after %.2f s; with %d at the JSON bound: peak %zu KiB "
              "after %.2f s\n",
              without.peak_kib, without.seconds, kFolders, with.peak_kib, with.seconds);
  ::testing::Test::RecordProperty("peak_without_kib", std::to_string(without.peak_kib));
  ::testing::Test::RecordProperty("peak_with_kib", std::to_string(with.peak_kib));
  ASSERT_GT(without.peak_kib, 0u);
  EXPECT_LE(with.peak_kib, without.peak_kib + kGrowthBoundKiB)
      << "peak " << with.peak_kib << " KiB with the folders, " << without.peak_kib << " KiB without";
  for (int i = 0; i < kFolders; ++i) {
    EXPECT_NE(with.listed.find("char:Bound:" + std::to_string(i)), std::string::npos) << with.listed;
  }
  EXPECT_NE(with.listed.find("stage:ナギサ町"), std::string::npos) << with.listed;
}

// The disk that the files under a folder take, each file once however many links it has.
uintmax_t DiskBytes(const fs::path& root) {
  std::set<std::pair<dev_t, ino_t>> seen;
  uintmax_t bytes = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !seen.emplace(st.st_dev, st.st_ino).second) continue;
    bytes += static_cast<uintmax_t>(st.st_blocks) * 512;
  }
  return bytes;
}

// A folder of 20 PMD files (the shipped character, each with a name of its own in its header)
// beside a 50 MiB file: the info.json maker gives each model its folder with every file, the
// large one taking the disk once, and the title lists the twenty models.
TEST(LargeModelFoldersApp, AFileBesideManyModelsTakesTheDiskOnce) {
  constexpr int kModels = 20;
  constexpr uintmax_t kLarge = uintmax_t{50} << 20;
  ClientTree tree;
  tree.AddCard("lister", kListerCard);
  const fs::path models = tree.dir() / "resources" / "models";
  std::string pmd = ReadWholeFile(models / "ほしかげ式ソラノア" / "ソラノア.pmd");
  ASSERT_GT(pmd.size(), 7u + 20u);
  const fs::path dropped = models / "dropped";
  for (int i = 0; i < kModels; ++i) {
    // The header's name: 20 bytes after the signature and the version.
    std::string name = "crowd" + std::to_string(i);
    name.resize(20, '\0');
    pmd.replace(7, 20, name);
    WriteFile(dropped / ("m" + std::to_string(i) + ".pmd"), pmd);
  }
  WriteFile(dropped / "large.bin", std::string(kLarge, 'L'));
  const uintmax_t before = DiskBytes(models);

  const TitleRun run = RunToTitle(tree, "model_folders_crowd_title");

  const uintmax_t after = DiskBytes(models);
  std::printf("models folder: %ju KiB before, %ju KiB at the title\n", before / 1024, after / 1024);
  // The twenty new folders hold the same files as the dropped one, and their info.json files.
  EXPECT_LE(after, before + (uintmax_t{4} << 20)) << "before " << before << ", after " << after;
  EXPECT_FALSE(fs::exists(dropped));
  for (int i = 0; i < kModels; ++i) {
    EXPECT_NE(run.listed.find(":crowd" + std::to_string(i) + ":"), std::string::npos) << run.listed;
  }
}

}  // namespace
