#include "tools/modelviewer/viewer_scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/unicode.h"
#include "platform/model/camera.h"
#include "platform/model/model_kit.h"
#include "platform/image.h"
#include "platform/model_draw.h"
#include "platform/polygon3d.h"
#include "platform/render_state3d.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

fs::path Utf8Path(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The files a character model asks for while it loads: its motions in order (stand, walk,
// run), served from the motions folder, then its textures, from its own folder.
struct CharacterFiles {
  fs::path folder;
  fs::path motions;
  std::vector<std::string> motion_files{"basic_stand.vmd", "basic_walk.vmd", "basic_run.vmd"};
  size_t next_motion = 0;
};

int ReadRequest(const wchar_t* name, void** buffer, int* size, void* user) {
  auto* files = static_cast<CharacterFiles*>(user);
  const std::wstring requested(name);
  fs::path path;
  if (files->next_motion < files->motion_files.size() &&
      requested.find_first_of(L"L.vmd") != std::wstring::npos) {
    path = files->motions / files->motion_files[files->next_motion++];
  } else {
    path = files->folder / Utf8Path(unicode::Utf16ToUtf8(requested));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return -1;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char* data = new char[bytes.size() + 1];
  std::copy(bytes.begin(), bytes.end(), data);
  *buffer = data;
  *size = static_cast<int>(bytes.size());
  return 0;
}

int ReleaseRequest(void* buffer, void*) {
  delete[] static_cast<char*>(buffer);
  return 0;
}

int LoadPath(const fs::path& path) {
  const std::u8string utf8 = path.u8string();
  return platform::LoadModelFromFile(unicode::Utf8ToUtf16(std::string(utf8.begin(), utf8.end())));
}

}  // namespace

ViewerScene::~ViewerScene() {
  for (const Character& c : characters_) platform::DeleteModel(c.model);
  for (int model : {prototype_, sky_, stage_}) {
    if (model != -1) platform::DeleteModel(model);
  }
  if (shadow_image_ != -1) platform::DeleteImage(shadow_image_);
}

bool ViewerScene::Load(const std::string& resources_dir, std::string* error) {
  const fs::path root = Utf8Path(resources_dir);
  const fs::path models = root / "models";
  stage_ = LoadPath(models / Utf8Path("ナギサ町") / "nagisa.x");
  sky_ = LoadPath(models / Utf8Path("入道雲のある風景") / "sky.x");
  CharacterFiles files;
  files.folder = models / Utf8Path("ささめ(ほしかげ)式アンノウン");
  files.motions = root / "motions";
  std::ifstream in(files.folder / Utf8Path("アンノウン.pmd"), std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  prototype_ = platform::LoadModelFromMemory(image.data(), image.size(), ReadRequest,
                                            ReleaseRequest, &files);
  if (stage_ == -1 || sky_ == -1 || prototype_ == -1) {
    if (error) *error = "cannot load the models under " + resources_dir + ": " +
                        platform::GetLastModelError();
    return false;
  }
  platform::SetMotionName(prototype_, 0, L"stand");
  platform::SetMotionName(prototype_, 1, L"walk");
  platform::SetMotionName(prototype_, 2, L"run");
  stand_motion_ = platform::FindMotion(prototype_, L"stand");
  run_motion_ = platform::FindMotion(prototype_, L"run");
  platform::SetModelScale(stage_, glm::vec3(kStageScale));
  platform::BuildModelCollision(stage_, 128, 64, 128);
  platform::SetModelScale(sky_, glm::vec3(kSkyScale));
  shadow_image_ = platform::LoadImage((root / "textures" / "shadow.tga").string());
  // The textures decode in the background; the pictures should not show a model without them.
  for (int i = 0; i < 2000; ++i) {
    bool ready = true;
    for (int model : {stage_, sky_, prototype_}) ready = platform::IsModelReadyToDraw(model) && ready;
    if (ready) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (error) *error = "the model textures did not decode in time";
  return false;
}

int ViewerScene::AddCharacter(float x, float z, float angle) {
  Character c;
  c.model = platform::DuplicateModel(prototype_);
  if (c.model == -1) return -1;
  c.stand = platform::AttachMotion(c.model, stand_motion_);
  c.run = platform::AttachMotion(c.model, run_motion_);
  c.position = glm::vec3(x, FloorHeight(x, z), z);
  platform::SetModelPosition(c.model, c.position);
  platform::SetModelRotation(c.model, glm::vec3(0.0f, angle, 0.0f));
  ApplyPose(c);
  characters_.push_back(c);
  return static_cast<int>(characters_.size() - 1);
}

void ViewerScene::ApplyPose(Character& c) const {
  const float rate = std::clamp(c.pose.run_rate, 0.0f, 1.0f);
  auto place = [&](int attachment) {
    const float length = platform::GetAttachedMotionLength(c.model, attachment);
    const float t = length > 0.0f ? std::fmod(c.pose.time_frames, length) : 0.0f;
    platform::SetAttachedMotionTime(c.model, attachment, t);
  };
  place(c.stand);
  place(c.run);
  platform::SetAttachedMotionRate(c.model, c.stand, 1.0f - rate);
  platform::SetAttachedMotionRate(c.model, c.run, rate);
}

void ViewerScene::SetPose(int index, const CharacterPose& pose) {
  if (index < 0 || index >= character_count()) return;
  characters_[index].pose = pose;
  ApplyPose(characters_[index]);
}

void ViewerScene::Advance(float milliseconds) {
  for (Character& c : characters_) {
    c.pose.time_frames += milliseconds * 30.0f / 1000.0f;
    ApplyPose(c);
  }
}

glm::vec3 ViewerScene::CharacterPosition(int index) const {
  return index >= 0 && index < character_count() ? characters_[index].position : glm::vec3(0.0f);
}

float ViewerScene::FloorHeight(float x, float z) const {
  const platform::LineHit hit =
      platform::QueryModelSegment(stage_, glm::vec3(x, 2000.0f, z), glm::vec3(x, -2000.0f, z));
  return hit.hit ? hit.position.y : 0.0f;
}

void ViewerScene::SetView(const OrbitView& view) {
  const glm::vec3 direction(std::sin(view.yaw) * std::cos(view.pitch), std::sin(view.pitch),
                            std::cos(view.yaw) * std::cos(view.pitch));
  platform::SetCameraPerspective(1.0471976f);
  platform::SetCameraClipDistances(kStageScale, kStageScale * 700.0f);
  platform::SetCameraEyeAndTarget(view.target + direction * view.distance, view.target);
}

void ViewerScene::DrawShadow(const glm::vec3& feet) const {
  // As the characters of the world do: the shadow texture pressed onto every stage polygon near
  // the feet, fading with the height difference.
  const float h = kCharacterHeight * kStageScale;
  const float r = kShadowSize * kStageScale;
  const std::vector<platform::CollisionPolygon> polygons = platform::QueryModelCapsule(
      stage_, feet + glm::vec3(0.0f, 0.5f * h, 0.0f), feet - glm::vec3(0.0f, h, 0.0f), r);
  if (polygons.empty()) return;
  std::vector<platform::Vertex3D> vertices;
  for (const platform::CollisionPolygon& p : polygons) {
    for (const glm::vec3& corner : p.vertices) {
      platform::Vertex3D v;
      v.position = corner + p.normal * 0.5f;
      const int alpha = corner.y > feet.y - h
                            ? static_cast<int>((1.0f - std::abs(corner.y - feet.y) / h) * 128.0f)
                            : 0;
      v.diffuse = platform::ColorValue(255, 255, 255, alpha);
      v.specular = platform::ColorValue(0, 0, 0, 0);
      v.u = (corner.x - feet.x) / (2.0f * r) + 0.5f;
      v.v = (corner.z - feet.z) / (2.0f * r) + 0.5f;
      vertices.push_back(v);
    }
  }
  platform::SetLighting(false);
  platform::SetPolygonDepthTest(true);
  platform::SetTextureAddressClamp(true);
  platform::DrawTexturedTriangles(vertices.data(), static_cast<int>(polygons.size()), shadow_image_, true);
  platform::SetLighting(true);
  platform::SetPolygonDepthTest(false);
}

void ViewerScene::Draw(bool with_characters) const {
  DrawBackground();
  if (with_characters) DrawCharacters();
}

void ViewerScene::DrawBackground() const {
  const glm::vec3 target = platform::GetCameraTarget();
  platform::SetModelPosition(sky_, glm::vec3(target.x, 800.0f, target.z));
  platform::DrawModel(sky_);
  platform::DrawModel(stage_);
}

void ViewerScene::DrawCharacters() const {
  for (const Character& c : characters_) {
    platform::DrawModel(c.model);
    DrawShadow(c.position);
  }
}

int ViewerScene::CharacterModel(int index) const {
  return index >= 0 && index < character_count() ? characters_[index].model : -1;
}

}  // namespace viewer
