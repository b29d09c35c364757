// The real client program with model folders whose files cost more than they hold when read
// once per entry that names them: a PMX model whose forty texture entries all name one
// 2048 x 2048 picture, and a model whose info.json names one motion file under 200 keys. The
// user wears each in the world: it is drawn, and the client's memory grows by one decoded
// picture or motion, not forty or two hundred.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/model/byte_reader.h"
#include "platform/model/model_file.h"
#include "tests/support/client/client_process.h"
#include "tests/support/client/png_file.h"
#include "tests/support/files.h"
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

const char kShippedMotions[] =
    "\"stand\": \"basic_stand.vmd\", \"walk\": \"basic_walk.vmd\", \"run\": \"basic_run.vmd\"";

// The shipped character as a PMX in a folder of its own, whose materials take their texture
// from `entries` entries that all name big.png, a magenta picture of side x side pixels
// (material i the entry i % entries), with the motions of `motions` (the members of
// character.motions).
void WriteModel(ClientTree& tree, const std::string& folder_name, const std::string& name, int entries, int side,
                const std::string& motions) {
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
  const fs::path folder = models / folder_name;
  fs::create_directories(folder);
  modelgen::WriteFile((folder / "model.pmx").string(), modelgen::WritePmx(model));
  WriteSolidPng(folder / "big.png", side, side, 255, 0, 255);
  WriteFile(folder / "info.json", "{\"name\": \"" + name + "\", \"character\": {\"height\": 1.60, \"motions\": {" +
                                      motions + "}}}");
}

// A card that dresses the user in the model once the world is up (by its first timer).
std::string DresserCard(const std::string& name) {
  return "/***MetaData***\n{\"name\": \"dresser\"}\n***MetaData***/\n"
         "Script.setTimeout(function () { Script.print(\"dressed \" + Account.updateModelName(\"" + name +
         "\")); }, 3000);\n";
}

// Starts the client, enters the world, has the dresser card put the model on, waits until the
// figure shows its magenta and the window holds still, and returns the growth of the peak
// resident memory over the world's before it.
size_t WearAndMeasure(ClientFixture& f, const std::string& name, const std::string& shot) {
  f.tree.AddCard("dresser", DresserCard(name));
  f.Start();
  EXPECT_TRUE(EnterWorld(*f.client)) << f.client->Log();
  EXPECT_TRUE(WaitForStillWindow(*f.client)) << f.client->Log();
  const size_t world_kib = ResidentKiB(f.client->pid());
  EXPECT_TRUE(f.client->WaitForStdout("dressed true", 60s)) << f.client->Stdout();
  // Drawn in the picture's magenta, as the light shades it.
  const bool drawn = WaitForWindow(*f.client, [](const PngPixels& shot) {
    return shot.CountNear(0, 0, shot.width(), shot.height(), Rgb{230, 0, 230}, 60) > 500;
  }, 60s);
  f.client->WindowShot(shot);
  EXPECT_TRUE(drawn) << f.client->Log();
  EXPECT_TRUE(WaitForStillWindow(*f.client)) << f.client->Log();
  const size_t peak_kib = PeakResidentKiB(f.client->pid());
  std::printf("resident in the world %zu KiB, peak once dressed %zu KiB\n", world_kib, peak_kib);
  EXPECT_EQ(f.client->CountInLog("ERROR: "), 0u) << f.client->Log();
  EXPECT_TRUE(f.client->Running());
  f.client->Signal(SIGTERM);
  EXPECT_EQ(f.client->WaitExit(15s), 0) << f.client->Log();
  return peak_kib > world_kib ? peak_kib - world_kib : 0;
}

TEST(ModelFilesApp, ATextureThatFortyEntriesNameIsDecodedOnce) {
  ClientFixture f;
  const std::string name = "char:Many:Entries";
  ASSERT_NO_FATAL_FAILURE(WriteModel(f.tree, "many_entries", name, kEntries, kSide, kShippedMotions));
  EXPECT_LT(WearAndMeasure(f, name, "many_texture_entries"), kGrowthBoundKiB);
}

// An info.json that names one motion file of about 4 MiB (36,000 keys of one bone) under 200
// keys, the stand, walk and run among them: the user wears the model, it is drawn, and the
// memory grows by one decoded motion, not two hundred.
TEST(ModelFilesApp, AMotionFileThatTwoHundredKeysNameIsDecodedOnce) {
  ClientFixture f;
  const std::string name = "char:Many:Keys";
  const fs::path folder = f.tree.dir() / "resources" / "models" / "many_keys";
  std::string motions = "\"stand\": \"long.vmd\", \"walk\": \"long.vmd\", \"run\": \"long.vmd\"";
  for (int i = 3; i < 200; ++i) motions += ", \"pose" + std::to_string(i) + "\": \"long.vmd\"";
  ASSERT_NO_FATAL_FAILURE(WriteModel(f.tree, "many_keys", name, 1, 64, motions));
  platform::Motion motion;
  platform::BoneTrack track;
  track.bone_name = "センター";
  for (uint32_t frame = 0; frame < 36000; ++frame) {
    platform::BoneKey key;
    key.frame = frame;
    track.keys.push_back(key);
  }
  motion.tracks.push_back(std::move(track));
  motion.total_frames = 35999;
  modelgen::WriteFile((folder / "long.vmd").string(), modelgen::WriteVmd(motion));
  EXPECT_LT(WearAndMeasure(f, name, "many_motion_keys"), 64 * 1024 + kSanitizerQuarantineKiB);
}

}  // namespace
