// The model viewer: shows the stage, the skydome and a character blending from standing to
// running. With --out it draws a fixed set of pictures into that folder and exits:
//   scene_empty.png  stage and sky alone, from the camera of the other pictures
//   blend_000.png    the character standing (run weight 0)
//   blend_050.png    half way from stand to run
//   blend_100.png    running
//   run_late.png     running, later in the cycle
//   closeup.png      the character's head and shoulders, outlines and face texture
//   crowd.png        twenty characters at different blends
// Without --out it runs until the window is closed (Esc also ends it), the character's blend
// swinging between stand and run and the camera turning slowly.
//   modelviewer [--resources DIR] [--out DIR] [--width W] [--height H]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/logger.h"
#include "platform/draw2d.h"
#include "platform/input_device.h"
#include "platform/key_codes.h"
#include "platform/window.h"
#include "tools/modelviewer/viewer_scene.h"

namespace {

struct Options {
  std::string resources = "resources";
  std::string out;
  int width = 800;
  int height = 600;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "--resources") {
      o->resources = value;
    } else if (arg == "--out") {
      o->out = value;
    } else if (arg == "--width") {
      o->width = std::atoi(value.c_str());
    } else if (arg == "--height") {
      o->height = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  return o->width > 0 && o->height > 0;
}

// The character's height in model units (as the world takes it: its info.json height times
// the stage scale).
constexpr float kFigureHeight = viewer::ViewerScene::kCharacterHeight * viewer::ViewerScene::kStageScale;

// The camera in front of the character, looking at its middle, a little from above.
viewer::OrbitView FrontView(const glm::vec3& feet, float facing) {
  viewer::OrbitView view;
  view.target = feet + glm::vec3(0.0f, 0.5f * kFigureHeight, 0.0f);
  view.yaw = facing + 3.1415927f + 0.5f;
  view.pitch = 0.2f;
  view.distance = 2.1f * kFigureHeight;
  return view;
}

bool Shoot(const std::string& folder, const std::string& name) {
  const std::string path = (std::filesystem::path(folder) / name).string();
  if (platform::SaveScreenPng(path, 0, 0, platform::GetScreenWidth(), platform::GetScreenHeight()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

int DrawPictures(viewer::ViewerScene& scene, const Options& o) {
  std::filesystem::create_directories(o.out);
  const float facing = 0.6f;
  const int hero = scene.AddCharacter(0.0f, -200.0f, facing);
  if (hero < 0) return 1;
  scene.SetView(FrontView(scene.CharacterPosition(hero), facing));
  bool ok = true;
  auto frame = [&](bool characters, const std::string& name) {
    platform::Clear();
    scene.Draw(characters);
    ok = Shoot(o.out, name) && ok;
    platform::Flip();
  };
  frame(false, "scene_empty.png");
  const struct {
    float rate;
    float time;
    const char* name;
  } poses[] = {{0.0f, 8.0f, "blend_000.png"},
               {0.5f, 8.0f, "blend_050.png"},
               {1.0f, 8.0f, "blend_100.png"},
               {1.0f, 20.0f, "run_late.png"}};
  for (const auto& p : poses) {
    scene.SetPose(hero, viewer::CharacterPose{p.rate, p.time});
    frame(true, p.name);
  }
  viewer::OrbitView close = FrontView(scene.CharacterPosition(hero), facing);
  close.target.y += 0.3f * kFigureHeight;  // the shoulders
  close.distance = 1.5f * kFigureHeight;  // the near plane lies 20 units out (the stage scale)
  close.pitch = 0.1f;
  scene.SetView(close);
  frame(true, "closeup.png");
  for (int i = 1; i < 20; ++i) {
    const float angle = i * 0.7f;
    const int c = scene.AddCharacter(std::sin(angle) * (25.0f + 6.0f * i),
                                     -200.0f - std::cos(angle) * (25.0f + 6.0f * i), angle);
    scene.SetPose(c, viewer::CharacterPose{(i % 5) / 4.0f, i * 3.0f});
  }
  viewer::OrbitView wide;
  wide.target = scene.CharacterPosition(hero) + glm::vec3(0.0f, 20.0f, 0.0f);
  wide.yaw = facing + 3.1415927f;
  wide.pitch = 0.45f;
  wide.distance = 260.0f;
  scene.SetView(wide);
  frame(true, "crowd.png");
  return ok ? 0 : 1;
}

int RunInteractive(viewer::ViewerScene& scene) {
  const float facing = 0.6f;
  const int hero = scene.AddCharacter(0.0f, -200.0f, facing);
  if (hero < 0) return 1;
  viewer::OrbitView view = FrontView(scene.CharacterPosition(hero), facing);
  const int64_t start = platform::GetNowMilliseconds();
  while (platform::ProcessMessages()) {
    if (platform::IsKeyDown(platform::key::kEscape)) break;
    const float seconds = (platform::GetNowMilliseconds() - start) / 1000.0f;
    scene.SetPose(hero, viewer::CharacterPose{0.5f - 0.5f * std::cos(seconds), seconds * 30.0f});
    view.yaw = facing + 3.1415927f + 0.3f * seconds;
    scene.SetView(view);
    platform::Clear();
    scene.Draw();
    if (platform::Flip() != 0) break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: modelviewer [--resources DIR] [--out DIR] [--width W] [--height H]\n");
    return 2;
  }
  platform::GraphicsMode mode;
  mode.width = options.width;
  mode.height = options.height;
  mode.title = "model viewer";
  mode.refresh_rate = options.out.empty() ? 60 : 0;
  if (platform::Init(mode) != 0) return 1;
  platform::SetBackgroundColor(0, 0, 0);
  int result = 0;
  {
    viewer::ViewerScene scene;
    std::string error;
    if (!scene.Load(options.resources, &error)) {
      Logger::Error("%s", error);
      result = 1;
    } else {
      result = options.out.empty() ? RunInteractive(scene) : DrawPictures(scene, options);
    }
  }
  platform::End();
  return result;
}
