// The generated resources as the client's model database and world read them: folders named
// author + "式" + model, info.json files with their keys, textures beside the models, motions and
// the shadow texture where the defaults name them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "platform/model/collision_mesh.h"
#include "common/unicode.h"
#include "platform/model/model_file.h"
#include "platform/model/model_kit.h"
#include "tests/platform/model/test_models.h"
#include "tools/modelgen/resources.h"

namespace {

namespace fs = std::filesystem;
using boost::property_tree::ptree;

ptree ReadInfo(const std::string& folder) {
  const auto bytes = modeltest::ReadResource("models/" + folder + "/info.json");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  ptree tree;
  boost::property_tree::read_json(in, tree);
  return tree;
}

TEST(GeneratedResources, CharacterInfoHasTheClientsOwnLayout) {
  const std::string expected =
      "{\r\n"
      "\t\"name\": \"char:アンノウン:ささめ(ほしかげ)式\",\r\n"
      "\t\"character\":\r\n"
      "\t\t{\r\n"
      "\t\t\t\"height\":1.60,\r\n"
      "\t\t\t\"motions\":\r\n"
      "\t\t\t\t{\r\n"
      "\t\t\t\t\t\"stand\":\"basic_stand.vmd\",\r\n"
      "\t\t\t\t\t\"walk\": \t\"basic_walk.vmd\",\r\n"
      "\t\t\t\t\t\"run\":\t\"basic_run.vmd\"\r\n"
      "\t\t\t\t}\r\n"
      "\t\t}\r\n"
      "}";
  const auto bytes = modeltest::ReadResource("models/ささめ(ほしかげ)式アンノウン/info.json");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(modelgen::CharacterInfoJson("a\"b", "c\\d", 1.6f).find("\"char:a\\\"b:c\\\\d式\""), 12u);
}

TEST(GeneratedResources, EveryModelFolderIsWhatTheDatabaseExpects) {
  for (const auto& c : modelgen::GeneratedCharacters()) {
    const ptree info = ReadInfo(c.folder);
    EXPECT_EQ(info.get<std::string>("name"), c.name);
    // Folder = author + "式" + model name, the name "char:" + model + ':' + author + "式".
    const std::string model = c.name.substr(5, c.name.find(':', 5) - 5);
    const std::string author = c.name.substr(c.name.find(':', 5) + 1);
    EXPECT_EQ(c.folder, author + model);
    EXPECT_FLOAT_EQ(info.get<float>("character.height"), 1.6f);
    std::vector<std::pair<std::string, std::string>> motions;
    for (const auto& [key, value] : info.get_child("character.motions")) motions.emplace_back(key, value.data());
    EXPECT_EQ(motions, (std::vector<std::pair<std::string, std::string>>{
                           {"stand", "basic_stand.vmd"}, {"walk", "basic_walk.vmd"}, {"run", "basic_run.vmd"}}));
    for (const auto& [key, file] : motions) {
      EXPECT_TRUE(fs::is_regular_file(modeltest::ResourcePath("motions/" + file))) << file;
    }
    // The model file is the folder's only model file, and its textures are all found.
    int model_files = 0;
    for (const auto& e : fs::directory_iterator(modeltest::ResourcePath("models/" + c.folder))) {
      model_files += platform::FormatOfFileName(e.path()) != platform::ModelFormat::kUnknown;
    }
    EXPECT_EQ(model_files, 1);
    const platform::LoadedModel loaded = platform::LoadModelFile(modeltest::ResourcePath("models/" + c.folder + "/" + c.file));
    for (const auto& t : loaded.data->textures) EXPECT_TRUE(t.found) << t.file_name;
    // The world takes a character as its height times the stage's scale tall (camera, walls,
    // ceilings): the figure is that tall on the generated stage.
    const float world_height = info.get<float>("character.height") * ReadInfo("ナギサ町").get<float>("scale");
    EXPECT_NEAR(loaded.data->bounds_max.y - loaded.data->bounds_min.y, world_height, 0.02f * world_height) << c.name;
  }
  // The account's default "char:ソラノア" has a variant to resolve to.
  bool sora = false;
  for (const auto& c : modelgen::GeneratedCharacters()) sora |= c.name.rfind("char:ソラノア:", 0) == 0;
  EXPECT_TRUE(sora);

  const ptree stage = ReadInfo("ナギサ町");
  EXPECT_EQ(stage.get<std::string>("name"), "stage:ナギサ町");
  EXPECT_FLOAT_EQ(stage.get<float>("scale"), 20.0f);
  EXPECT_FLOAT_EQ(stage.get<float>("min_height"), -200.0f);
  EXPECT_EQ(stage.get<std::string>("stage.skydome"), "skydome:入道雲のある風景");
  EXPECT_GE(stage.get_child("stage.start_points").size(), 1u);
  const platform::LoadedModel stage_model = platform::LoadModelFile(modeltest::ResourcePath(modeltest::kStageX));
  for (const auto& t : stage_model.data->textures) EXPECT_TRUE(t.found) << t.file_name;

  const ptree sky = ReadInfo("入道雲のある風景");
  EXPECT_EQ(sky.get<std::string>("name"), "skydome:入道雲のある風景");
  EXPECT_FLOAT_EQ(sky.get<float>("scale"), 80.0f);
}

// The client's file callback for one load of a character: the folder of the model file first,
// then the shared motions or textures folder; requests are served with the next motion entry of
// the info while entries are left and the name has any of the characters of "L.vmd".
struct CharacterRequests {
  fs::path folder;
  std::vector<std::pair<std::string, std::string>> motions;  // key, file ("" once missing)
  size_t current = 0;

  static int Read(const wchar_t* requested, void** buffer, int* size, void* user) {
    auto* self = static_cast<CharacterRequests*>(user);
    std::wstring name(requested);
    const bool motion = self->current < self->motions.size() && name.find_first_of(L"L.vmd") != std::wstring::npos;
    if (motion) name = unicode::Utf8ToUtf16(self->motions[self->current].second);
    fs::path path = self->folder / unicode::Utf16ToUtf8(name);
    if (!fs::exists(path)) path = modeltest::ResourcePath(motion ? "motions" : "textures") / fs::path(unicode::Utf16ToUtf8(name));
    const auto bytes = platform::ReadWholeFile(path, platform::kMaxResourceFileSize);
    if (motion) {
      if (!bytes) self->motions[self->current].second.clear();
      ++self->current;
    }
    if (!bytes) return -1;
    auto* copy = new uint8_t[bytes->size() + 1];
    std::copy(bytes->begin(), bytes->end(), copy);
    *buffer = copy;
    *size = static_cast<int>(bytes->size());
    return 0;
  }
  static int Release(void* buffer, void*) {
    delete[] static_cast<uint8_t*>(buffer);
    return 0;
  }
};

TEST(GeneratedResources, DefaultCharactersLoadWithTheirMotionsNamedInInfoOrder) {
  struct Case {
    const char* label;
    bool drop_walk;  // the walk entry names a file that is not there
    std::vector<std::wstring> names;
  };
  for (const Case& c : {Case{"all three", false, {L"stand", L"walk", L"run"}},
                        Case{"walk missing", true, {L"stand", L"run"}}}) {
    for (const auto& character : modelgen::GeneratedCharacters()) {
      SCOPED_TRACE(std::string(c.label) + " " + character.name);
      CharacterRequests requests;
      requests.folder = modeltest::ResourcePath("models/" + character.folder);
      const ptree info = ReadInfo(character.folder);
      for (const auto& [key, value] : info.get_child("character.motions")) {
        requests.motions.emplace_back(key, c.drop_walk && key == "walk" ? "no_such_walk.vmd" : value.data());
      }
      const auto image = modeltest::ReadResource("models/" + character.folder + "/" + character.file);
      const int model = platform::LoadModelFromMemory(image.data(), image.size(), &CharacterRequests::Read,
                                                      &CharacterRequests::Release, &requests);
      ASSERT_GT(model, 0) << platform::GetLastModelError();
      // Naming as the loader does: the entries whose file was read, in order.
      int count = 0;
      for (const auto& [key, file] : requests.motions) {
        if (!file.empty()) platform::SetMotionName(model, count++, unicode::Utf8ToUtf16(key));
      }
      EXPECT_EQ(platform::GetMotionCount(model), static_cast<int>(c.names.size()));
      for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(platform::FindMotion(model, c.names[i]), static_cast<int>(i));
      if (c.drop_walk) {
        EXPECT_EQ(platform::FindMotion(model, L"walk"), -1);
      }
      // Stand is the long idle loop, walk and run the shorter cycles after it.
      EXPECT_FLOAT_EQ(platform::GetMotionLength(model, 0), platform::LoadMotionFile(modeltest::ResourcePath("motions/basic_stand.vmd")).total_frames);
      EXPECT_FLOAT_EQ(platform::GetMotionLength(model, static_cast<int>(c.names.size()) - 1),
                      platform::LoadMotionFile(modeltest::ResourcePath("motions/basic_run.vmd")).total_frames);
      for (const auto& t : platform::GetModelData(model)->textures) EXPECT_TRUE(t.found) << t.file_name;
      platform::DeleteModel(model);
    }
  }
}

TEST(GeneratedResources, StartPointsStandOnTheStage) {
  const ptree stage = ReadInfo("ナギサ町");
  const platform::LoadedModel model = platform::LoadModelFile(modeltest::ResourcePath(modeltest::kStageX));
  const float scale = stage.get<float>("scale");
  const platform::CollisionMesh mesh = platform::CollisionMesh::FromModel(
      *model.data, glm::mat4(scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, 1), {128, 64, 128});
  for (const auto& [key, p] : stage.get_child("stage.start_points")) {
    const glm::vec3 at(p.get<float>("x", 0), p.get<float>("y", 0), p.get<float>("z", 0));
    // As the own character takes it: the first floor from 20 above to 20 below.
    const platform::LineHit floor = mesh.Line(at + glm::vec3(0, 20, 0), at - glm::vec3(0, 20, 0));
    ASSERT_TRUE(floor.hit) << at.x << "," << at.z;
    EXPECT_NEAR(floor.position.y, at.y, 1e-3f);
    // Free room for a body around it.
    EXPECT_TRUE(mesh.Capsule(at + glm::vec3(0, 1.0f * scale, 0), at + glm::vec3(0, 1.5f * scale, 0), 0.4f * scale).empty());
  }
}

TEST(GeneratedResources, ShadowTextureFadesFromItsMiddle) {
  const auto tga = modeltest::ReadResource("textures/shadow.tga");
  ASSERT_GE(tga.size(), 18u + 64 * 64 * 4);
  EXPECT_EQ(tga[2], 2);                          // uncompressed true colour
  EXPECT_EQ(tga[12] | (tga[13] << 8), 64);       // width
  EXPECT_EQ(tga[16], 32);                        // with alpha
  auto alpha = [&](int x, int y) { return tga[18 + (y * 64 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(32, 32), 255);
  EXPECT_GT(alpha(32, 32), alpha(48, 32));
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(tga[18 + (32 * 64 + 32) * 4], 0);    // black
}

}  // namespace
