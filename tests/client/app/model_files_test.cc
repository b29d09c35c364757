// The real client program with model folders whose files cost more than they hold when read
// once per entry that names them: a PMX model whose forty texture entries all name one
// 2048 x 2048 picture. The user wears it in the world: it is drawn, and the client's memory
// grows by one decoded picture, not forty.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/model/byte_reader.h"
#include "platform/model/model_file.h"
#include "tests/client/app/client_process.h"
#include "tests/client/app/png_file.h"
#include "tests/common/files.h"
#include "tools/modelgen/file_writers.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kSide = 2048;
constexpr int kEntries = 40;
// One decoded picture is 16 MiB, and its GL copy as much again; the rest is room for the
// model's own buffers and AddressSanitizer's quarantine.
constexpr size_t kGrowthBoundKiB = 160 * 1024 + kSanitizerQuarantineKiB;

const char kShippedFolder[] = "ほしかげ式ソラノア";
const char kShippedModel[] = "ソラノア.pmd";

// The shipped character as a PMX whose materials take their texture from `entries` entries
// that all name big.png (material i the entry i % entries), in a folder of its own.
void WriteManyEntryModel(ClientTree& tree, const std::string& name, int entries) {
  const fs::path models = tree.dir() / "resources" / "models";
  const std::optional<std::vector<uint8_t>> pmd = platform::ReadWholeFile(
      models / kShippedFolder / kShippedModel, platform::kMaxModelFileSize);
  ASSERT_TRUE(pmd);
  platform::ModelData model = platform::ParseModel(*pmd);
  const int first = static_cast<int>(model.textures.size());
  for (int i = 0; i < entries; ++i) model.textures.push_back(platform::ModelTexture{"big.png", {}, false});
  for (size_t m = 0; m < model.materials.size(); ++m) {
    model.materials[m].texture = first + static_cast<int>(m % static_cast<size_t>(entries));
  }
  const fs::path folder = models / "many_entries";
  fs::create_directories(folder);
  modelgen::WriteFile((folder / "many.pmx").string(), modelgen::WritePmx(model));
  WriteSolidPng(folder / "big.png", kSide, kSide, 255, 0, 255);
  WriteFile(folder / "info.json", "{\"name\": \"" + name + "\", \"character\": {\"height\": 1.60, \"motions\": "
                                  "{\"stand\": \"basic_stand.vmd\", \"walk\": \"basic_walk.vmd\", \"run\": "
                                  "\"basic_run.vmd\"}}}");
}

// A card that dresses the user in the model once the world is up (by its first timer).
std::string DresserCard(const std::string& name) {
  return "/***MetaData***\n{\"name\": \"dresser\"}\n***MetaData***/\n"
         "Script.setTimeout(function () { Script.print(\"dressed \" + Account.updateModelName(\"" + name +
         "\")); }, 3000);\n";
}

TEST(ModelFilesApp, ATextureThatFortyEntriesNameIsDecodedOnce) {
  ClientFixture f;
  const std::string name = "char:Many:Entries";
  ASSERT_NO_FATAL_FAILURE(WriteManyEntryModel(f.tree, name, kEntries));
  f.tree.AddCard("dresser", DresserCard(name));
  f.Start();
  ASSERT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  ASSERT_TRUE(WaitForStillWindow(*f.client)) << f.client->Log();
  const size_t world_kib = ResidentKiB(f.client->pid());
  ASSERT_TRUE(f.client->WaitForStdout("dressed true", 60s)) << f.client->Stdout();
  // Drawn in the picture's magenta, as the light shades it.
  const bool drawn = WaitForWindow(*f.client, [](const PngPixels& shot) {
    return shot.CountNear(0, 0, shot.width(), shot.height(), Rgb{230, 0, 230}, 60) > 500;
  }, 60s);
  f.client->WindowShot("many_texture_entries");
  ASSERT_TRUE(drawn) << f.client->Log();
  ASSERT_TRUE(WaitForStillWindow(*f.client)) << f.client->Log();
  const size_t peak_kib = PeakResidentKiB(f.client->pid());
  std::printf("resident in the world %zu KiB, peak once dressed %zu KiB\n", world_kib, peak_kib);
  EXPECT_LT(peak_kib, world_kib + kGrowthBoundKiB);
  EXPECT_EQ(f.client->CountInLog("ERROR: "), 0u) << f.client->Log();
  EXPECT_TRUE(f.client->Running());
  f.client->Signal(SIGTERM);
  EXPECT_EQ(f.client->WaitExit(15s), 0) << f.client->Log();
}

}  // namespace
