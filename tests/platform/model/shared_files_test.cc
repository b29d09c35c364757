// A file that several entries of a model name costs the load once: a PMX texture table that
// names one file forty times asks for it once, and every entry after the first is marked as
// the same texture (found or not, as the first is).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/model/model_file.h"
#include "tests/platform/model/test_models.h"
#include "tools/modelgen/file_writers.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(SharedFiles, ATextureThatManyEntriesNameIsReadOnce) {
  platform::ModelData model = modeltest::ArmModel();
  // The arm's own two, then 40 entries naming one file and 3 naming a missing one.
  for (int i = 0; i < 40; ++i) model.textures.push_back(platform::ModelTexture{"big.png", {}, false});
  for (int i = 0; i < 3; ++i) model.textures.push_back(platform::ModelTexture{"gone.png", {}, false});
  model.textures.push_back(platform::ModelTexture{"tex.tga", {}, false});
  const Bytes image = modelgen::WritePmx(model);
  std::map<std::string, int> asked;
  const platform::LoadedModel loaded =
      platform::LoadModelImage(image, [&](const std::string& name) -> std::optional<Bytes> {
        ++asked[name];
        if (name == "big.png" || name == "tex.tga") return Bytes(1000, 7);
        return std::nullopt;
      });
  EXPECT_EQ(asked["big.png"], 1);
  EXPECT_EQ(asked["gone.png"], 1);
  EXPECT_EQ(asked["tex.tga"], 1);
  const auto& textures = loaded.data->textures;
  ASSERT_EQ(textures.size(), 2u + 40 + 3 + 1);
  const int big = static_cast<int>(textures.size()) - 44;
  EXPECT_EQ(textures[big].same_as, -1);
  EXPECT_EQ(textures[big].image.size(), 1000u);
  size_t held = 0;
  for (size_t i = 0; i < textures.size(); ++i) {
    held += textures[i].image.size();
    if (textures[i].file_name == "big.png" && static_cast<int>(i) != big) {
      EXPECT_EQ(textures[i].same_as, big) << "entry " << i;
      EXPECT_TRUE(textures[i].found) << "entry " << i;
    }
    if (textures[i].file_name == "gone.png") EXPECT_FALSE(textures[i].found) << "entry " << i;
  }
  EXPECT_EQ(textures.back().same_as, 0);  // the arm's own tex.tga
  // The images held: tex.tga and big.png once each.
  EXPECT_EQ(held, 2000u);
}

}  // namespace
