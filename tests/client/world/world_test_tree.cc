#include "tests/client/world/world_test_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>
#include <tuple>
#include <unistd.h>

#include "client/world/model_database.h"
#include "platform/model/motion.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/modelgen/file_writers.h"
#include "tools/modelgen/mesh_builder.h"

namespace worldtest {
namespace {

namespace fs = std::filesystem;

// The tree is removed when the process ends.
struct TreeOwner {
  std::optional<TempDir> dir;
  fs::path root;
  ~TreeOwner() {
    if (root.empty()) return;
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
  }
};

TreeOwner& Owner() {
  static TreeOwner owner;
  return owner;
}

// Every file of the run tree's resources, linked into the tree (folders are made).
void LinkResources(const fs::path& from, const fs::path& to) {
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path target = to / fs::relative(it->path(), from);
    if (it->is_directory()) {
      fs::create_directories(target);
    } else {
      fs::create_symlink(fs::absolute(it->path()), target);
    }
  }
}

void MakeTestModels(const fs::path& models, const fs::path& run_models) {
  const fs::path stage_x = run_models / "ナギサ町" / "nagisa.x";

  std::string points;
  for (size_t i = 0; i < kSmallStartPoints.size(); ++i) {
    const glm::vec3& p = kSmallStartPoints[i];
    points += "{\"x\": " + std::to_string(p.x) + ", \"y\": " + std::to_string(p.y) +
              ", \"z\": " + std::to_string(p.z) + "}" + (i + 1 < kSmallStartPoints.size() ? "," : "");
  }
  fs::create_directories(models / "small");
  fs::create_symlink(stage_x, models / "small" / "nagisa.x");
  WriteFile(models / "small" / "info.json",
        "{\"name\": \"stage:テスト町\", \"scale\": 1.0, \"min_height\": " +
            std::to_string(kSmallMinHeight) + ", \"stage\": {\"start_points\": [" + points + "]}}");

  fs::create_directories(models / "defaults");
  fs::create_symlink(stage_x, models / "defaults" / "nagisa.x");
  WriteFile(models / "defaults" / "info.json", "{\"name\": \"stage:既定\"}");

  fs::create_directories(models / "sky33");
  fs::create_symlink(run_models / "入道雲のある風景" / "sky.x", models / "sky33" / "sky.x");
  WriteFile(models / "sky33" / "info.json", "{\"name\": \"skydome:テスト空\", \"scale\": \"33\"}");

  // A character with a motion of one key frame, and measures that cannot be used.
  const fs::path one = models / "one_frame";
  fs::create_directories(one);
  fs::create_symlink(run_models / "ほしかげ式ソラノア" / "ソラノア.pmd", one / "one.pmd");
  fs::create_symlink(run_models / "ほしかげ式ソラノア" / "eye.tga", one / "eye.tga");
  platform::Motion pose;
  platform::BoneTrack track;
  track.bone_name = "センター";
  track.keys.push_back(platform::BoneKey{});
  pose.tracks.push_back(track);
  pose.Finish();
  modelgen::WriteFile((one / "pose.vmd").string(), modelgen::WriteVmd(pose));
  WriteFile(one / "info.json",
        "{\"name\": \"char:テスト:一枚\", \"character\": {\"height\": -1.0, \"shadow_size\": 0,"
        " \"motions\": {\"stand\": \"basic_stand.vmd\", \"walk\": \"basic_walk.vmd\","
        " \"run\": \"basic_run.vmd\", \"pose\": \"pose.vmd\"}}}");

  const fs::path broken = models / "broken";
  fs::create_directories(broken);
  WriteFile(broken / "broken.pmd", "Pmd this is no model at all");
  WriteFile(broken / "info.json", "{\"name\": \"char:テスト:壊れ\"}");
}

// The step stage: a floor, a box of kLowRise and, beside it, a wedge rising kLowRise at 60
// degrees up to a plateau of that height (see world_test_tree.h).
std::string StepStageX() {
  platform::ModelData model;
  model.format = platform::ModelFormat::kX;
  model.name = "段差";
  modelgen::MeshBuilder mesh(model);
  platform::ModelMaterial material;
  material.name = "floor";
  material.diffuse = glm::vec4(0.8f, 0.8f, 0.8f, 1.0f);
  const int m = mesh.AddMaterial(material);
  mesh.Quad(m, {-10, 0, -10}, {10, 0, -10}, {10, 0, 30}, {-10, 0, 30}, {0, 1, 0});
  mesh.Box(m, {kStepBoxX0, 0, kLowFrontZ}, {kStepBoxX1, kLowRise, kLowFrontZ + 10});
  const float run = kLowRise / std::sqrt(3.0f);  // tan 60 degrees = sqrt(3)
  mesh.RampZ(m, kSteepWedgeX0, kSteepWedgeX1, kLowFrontZ - run, kLowFrontZ, 0, kLowRise);
  mesh.Box(m, {kSteepWedgeX0, 0, kLowFrontZ}, {kSteepWedgeX1, kLowRise, kLowFrontZ + 10});
  mesh.Finish();
  model.Finish();
  return modelgen::WriteX(model);
}

void MakeStepStages(const fs::path& models) {
  const std::string x = StepStageX();
  for (const auto& [folder, name, scale] : {std::tuple{"steps1", "stage:テスト段差", "1.0"},
                                            std::tuple{"steps20", "stage:テスト段差20", "20.0"}}) {
    WriteFile(models / folder / "steps.x", x);
    WriteFile(models / folder / "info.json", std::string("{\"name\": \"") + name + "\", \"scale\": " + scale +
                                             ", \"stage\": {\"start_points\": [{\"x\": 0, \"y\": 0, \"z\": 0}]}}");
  }
}

}  // namespace

fs::path Tree() {
  TreeOwner& owner = Owner();
  if (!owner.root.empty()) return owner.root;
  const fs::path run_resources = fs::path(QQO_RUN_DIR) / "resources";
  if (!fs::is_directory(run_resources / "models")) {
    ADD_FAILURE() << run_resources << " has no models: build the target qqo_models";
    return {};
  }
  owner.root = owner.dir.emplace("qqo_world_test").path();
  const fs::path resources = owner.root / "resources";
  LinkResources(run_resources, resources);
  MakeTestModels(resources / "models", run_resources / "models");
  MakeStepStages(resources / "models");
  fs::current_path(owner.root);
  ModelDatabase::Instance().Build();
  return owner.root;
}

fs::path WriteStage(const std::string& folder, const std::string& info_json) {
  const fs::path root = Tree();
  const fs::path dir = root / "resources" / "models" / folder;
  fs::create_directories(dir);
  fs::create_symlink(fs::path(QQO_RUN_DIR) / "resources" / "models" / "ナギサ町" / "nagisa.x",
                     dir / "nagisa.x");
  WriteFile(dir / "info.json", info_json);
  ModelDatabase::Instance().Build();
  return dir;
}

}  // namespace worldtest
