// The real client program with model folders whose info.json is a flat array just under the
// JSON reader's size bound, the costliest text per byte that the reader takes. The database
// keeps the fields it reads of each folder, not the file's tree, and reads one file at a time,
// so eight such folders cost the client's start little more than none: the title comes up, its
// peak memory stays within a bound over that of the same tree without them, and every folder is
// a model that a card lists.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/json_reader.h"
#include "tests/client/app/client_process.h"
#include "tests/client/app/title_screen.h"
#include "tests/common/files.h"
#include "tests/common/flat_json.h"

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

}  // namespace
