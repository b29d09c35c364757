/*
 * Writes every generated resource under one root folder: for each character a PMD model, its eye
 * texture and its info.json; the stage and skydome as text X with TGA textures and info files; the
 * three basic motions; and a shared shadow texture. Every file goes through one local helper that
 * creates the parent folders, writes the file and records its path relative to the root. Those
 * paths are returned in the order they were written.
 */
#include "tools/modelgen/resources.h"

#include <cmath>
#include <filesystem>

#include <boost/format.hpp>

#include "common/character_info_json.h"
#include "tools/modelgen/character.h"
#include "tools/modelgen/file_writers.h"
#include "tools/modelgen/motions.h"
#include "tools/modelgen/skydome.h"
#include "tools/modelgen/stage.h"
#include "tools/modelgen/textures.h"

namespace modelgen {
namespace {

namespace fs = std::filesystem;

// entry supplies the folder and the model file name used for output; style is what BuildCharacter
// and the eye texture are built from.
struct CharacterSpec {
  CharacterEntry entry;
  CharacterStyle style;
};

// The first style sets no socks, shoes or twin_tails, so it keeps CharacterStyle's defaults for
// them.
std::vector<CharacterSpec> Characters() {
  CharacterStyle unknown;
  unknown.name = "アンノウン";
  unknown.author = "ささめ(ほしかげ)";
  unknown.hair = {0.32f, 0.2f, 0.14f};
  unknown.iris = {0.35f, 0.25f, 0.15f};
  unknown.shirt = {0.96f, 0.96f, 0.98f};
  unknown.ribbon = {0.85f, 0.15f, 0.2f};
  unknown.skirt = {0.16f, 0.22f, 0.42f};

  CharacterStyle sora;
  sora.name = "ソラノア";
  sora.author = "ほしかげ";
  sora.hair = {0.45f, 0.72f, 0.95f};
  sora.iris = {0.2f, 0.5f, 0.85f};
  sora.shirt = {0.98f, 0.92f, 0.55f};
  sora.ribbon = {0.25f, 0.55f, 0.9f};
  sora.skirt = {0.95f, 0.97f, 1.0f};
  sora.socks = {0.95f, 0.95f, 0.97f};
  sora.shoes = {0.3f, 0.45f, 0.8f};
  sora.twin_tails = true;

  return {{{"ささめ(ほしかげ)式アンノウン", "アンノウン.pmd", "char:アンノウン:ささめ(ほしかげ)式"}, unknown},
          {{"ほしかげ式ソラノア", "ソラノア.pmd", "char:ソラノア:ほしかげ式"}, sora}};
}

// One decimal place, as in the info files; for example 12.34 gives "12.3".
std::string Number(float v) { return (boost::format("%.1f") % v).str(); }

}  // namespace

std::vector<CharacterEntry> GeneratedCharacters() {
  std::vector<CharacterEntry> out;
  for (const auto& c : Characters()) out.push_back(c.entry);
  return out;
}

std::string CharacterInfoJson(const std::string& model_name, const std::string& author, float height) {
  return character_info_json::Text(character_info_json::ModelName(model_name, author), height);
}

std::vector<std::string> WriteResources(const std::string& resources_dir) {
  const fs::path root(resources_dir);
  std::vector<std::string> written;
  // content may be Bytes or a std::string; a string reaches WriteFile through its string_view
  // overload. create_directories throws on failure, which ends the generation.
  auto put = [&](const fs::path& relative, const auto& content) {
    fs::create_directories((root / relative).parent_path());
    WriteFile((root / relative).string(), content);
    written.push_back(relative.string());
  };

  for (const CharacterSpec& c : Characters()) {
    const fs::path folder = fs::path("models") / c.entry.folder;
    put(folder / c.entry.file, WritePmd(BuildCharacter(c.style)));
    put(folder / "eye.tga", WriteTga(BuildEyeTexture(c.style.iris)));
    // The height the client's generator measures for a PMD model (a fifth of its root bone's
    // height, floored to tenths), which the figure has at the stage scale of 20.
    const float height = std::floor(2.0f * kCenterHeight) / 10.0f;
    // Fails the build unless kInfoHeight stays one fifth of kCenterHeight, so the two constants
    // must change together.
    static_assert(kCenterHeight / 5.0f == kInfoHeight);
    put(folder / "info.json", CharacterInfoJson(c.style.name, c.style.author, height));
  }

  const StageFiles stage = BuildStage();
  const fs::path stage_folder = fs::path("models") / "ナギサ町";
  put(stage_folder / "nagisa.x", WriteX(stage.model));
  for (const auto& [name, image] : stage.textures) put(stage_folder / name, WriteTga(image));
  std::string points;
  // One JSON object per line, with a comma after all but the last. The tabs match the nesting of
  // the literal around them, and no start points give an empty array.
  for (size_t i = 0; i < stage.start_points.size(); ++i) {
    const glm::vec3& p = stage.start_points[i];
    points += "\t\t\t{ \"x\": " + Number(p.x) + ", \"y\": " + Number(p.y) + ", \"z\": " + Number(p.z) + " }" +
              (i + 1 < stage.start_points.size() ? ",\n" : "\n");
  }
  // The skydome named here must match the name written in the skydome's info.json below.
  put(stage_folder / "info.json",
      std::string("{\n\t\"name\": \"stage:ナギサ町\",\n\t\"scale\": 20.0,\n\t\"min_height\": -200.0,\n"
                  "\t\"stage\": {\n\t\t\"start_points\": [\n") +
          points + "\t\t],\n\t\t\"skydome\": \"skydome:入道雲のある風景\"\n\t}\n}\n");

  const fs::path sky_folder = fs::path("models") / "入道雲のある風景";
  put(sky_folder / "sky.x", WriteX(BuildSkydome()));
  put(sky_folder / "sky.tga", WriteTga(SkyTexture()));
  put(sky_folder / "info.json", std::string("{\n\t\"name\": \"skydome:入道雲のある風景\",\n\t\"scale\": 80.0\n}\n"));

  // The motions sit in a shared folder, not in a character's folder.
  put(fs::path("motions") / "basic_stand.vmd", WriteVmd(BuildStandMotion()));
  put(fs::path("motions") / "basic_walk.vmd", WriteVmd(BuildWalkMotion()));
  put(fs::path("motions") / "basic_run.vmd", WriteVmd(BuildRunMotion()));
  put(fs::path("textures") / "shadow.tga", WriteTga(ShadowTexture()));
  return written;
}

}  // namespace modelgen
