#pragma once
// Writes the 3D resources a fresh build runs with, under a resources folder:
//   models/ささめ(ほしかげ)式アンノウン/  the default character "char:アンノウン:ささめ(ほしかげ)式"
//   models/ほしかげ式ソラノア/           the character "char:ソラノア:ほしかげ式"
//   models/ナギサ町/                      the stage "stage:ナギサ町"
//   models/入道雲のある風景/              the skydome "skydome:入道雲のある風景"
//   motions/basic_stand.vmd, basic_walk.vmd, basic_run.vmd
//   textures/shadow.tga
// Each model folder holds its model file, its textures and its info.json.
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace modelgen {

struct CharacterEntry {
  std::string folder;  // under models/
  std::string file;    // the PMD file in it
  std::string name;    // the model name in info.json
};
std::vector<CharacterEntry> GeneratedCharacters();

// The info.json of a character, the very text the client writes for PMD models
// (character_info_json::Text): CR LF line ends, tabs, the three basic motions, the height with
// two decimals.
std::string CharacterInfoJson(const std::string& model_name, const std::string& author, float height);

// Writes everything; returns the paths written, relative to the resources folder.
std::vector<std::string> WriteResources(const std::string& resources_dir);

}  // namespace modelgen
