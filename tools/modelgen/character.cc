#include "tools/modelgen/character.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "tools/modelgen/mesh_builder.h"

namespace modelgen {
namespace {

constexpr float kPi = 3.14159265358979f;

platform::ModelMaterial Material(const std::string& name, const glm::vec3& colour, bool outline = true) {
  platform::ModelMaterial m;
  m.name = name;
  m.diffuse = glm::vec4(colour, 1.0f);
  m.ambient = colour * 0.5f;
  m.specular = glm::vec3(0.1f);
  m.specular_power = 8.0f;
  m.outline = outline;
  m.outline_width = outline ? 1.0f : 0.0f;
  m.outline_dot_width = outline ? 1.0f : 0.0f;
  m.toon = "toon01.bmp";
  return m;
}

struct Skeleton {
  platform::ModelData& model;
  int Add(const std::string& name, int parent, const glm::vec3& position) {
    model.frames.push_back(platform::ModelFrame{name, parent, position, glm::mat4(1.0f)});
    return static_cast<int>(model.frames.size() - 1);
  }
};

}  // namespace

platform::ModelData BuildCharacter(const CharacterStyle& style) {
  platform::ModelData model;
  model.format = platform::ModelFormat::kPmd;
  model.name = style.name;
  model.comment = style.name + "\nモデリング：" + style.author + "\nモーション：basic_stand, basic_walk, basic_run";

  Skeleton s{model};
  const float rest = kArmRestDegrees * kPi / 180.0f;
  const glm::vec3 arm_dir(std::cos(rest), -std::sin(rest), 0.0f);
  const int center = s.Add("センター", -1, {0.0f, kCenterHeight, 0.0f});
  const int upper = s.Add("上半身", center, {0.0f, 11.0f, 0.0f});
  const int neck = s.Add("首", upper, {0.0f, 15.6f, 0.0f});
  const int head = s.Add("頭", neck, {0.0f, 16.6f, 0.0f});
  int shoulder[2], arm[2], elbow[2], wrist[2];
  const char* side_name[2] = {"左", "右"};
  for (int side = 0; side < 2; ++side) {
    const float sx = side == 0 ? 1.0f : -1.0f;
    const std::string n = side_name[side];
    const glm::vec3 dir(arm_dir.x * sx, arm_dir.y, 0.0f);
    shoulder[side] = s.Add(n + "肩", upper, {0.35f * sx, 15.2f, 0.0f});
    arm[side] = s.Add(n + "腕", shoulder[side], {1.4f * sx, 15.0f, 0.0f});
    const glm::vec3 e = glm::vec3(1.4f * sx, 15.0f, 0.0f) + dir * 3.0f;
    elbow[side] = s.Add(n + "ひじ", arm[side], e);
    wrist[side] = s.Add(n + "手首", elbow[side], e + dir * 2.6f);
  }
  const int lower = s.Add("下半身", center, {0.0f, 11.0f, 0.0f});
  int leg[2], knee[2], ankle[2];
  for (int side = 0; side < 2; ++side) {
    const float sx = side == 0 ? 0.9f : -0.9f;
    const std::string n = side_name[side];
    leg[side] = s.Add(n + "足", lower, {sx, 10.3f, 0.0f});
    knee[side] = s.Add(n + "ひざ", leg[side], {sx, 5.6f, 0.0f});
    ankle[side] = s.Add(n + "足首", knee[side], {sx, 1.0f, 0.0f});
  }

  MeshBuilder mesh(model);
  const int skin = mesh.AddMaterial(Material("肌", style.skin));
  platform::ModelMaterial hair_material = Material("髪", style.hair);
  hair_material.two_sided = true;  // the hair shell is open below
  const int hair = mesh.AddMaterial(hair_material);
  platform::ModelMaterial eye_material = Material("目", glm::vec3(1.0f), false);
  eye_material.texture = model.AddTexture("eye.tga");
  const int eye = mesh.AddMaterial(eye_material);
  const int mouth = mesh.AddMaterial(Material("口", {0.75f, 0.3f, 0.3f}, false));
  const int shirt = mesh.AddMaterial(Material("服", style.shirt));
  const int ribbon = mesh.AddMaterial(Material("リボン", style.ribbon));
  platform::ModelMaterial skirt_material = Material("スカート", style.skirt);
  skirt_material.two_sided = true;
  const int skirt = mesh.AddMaterial(skirt_material);
  const int socks = mesh.AddMaterial(Material("靴下", style.socks));
  const int shoes = mesh.AddMaterial(Material("靴", style.shoes));

  // Head, face and hair.
  const glm::vec3 head_centre(0.0f, 18.1f, -0.05f);
  mesh.Ellipsoid(skin, head_centre, {1.65f, 1.85f, 1.7f}, head, 20, 12);
  const glm::vec3 hair_centre(0.0f, 18.3f, 0.1f);
  mesh.Ellipsoid(hair, hair_centre, {1.8f, 2.0f, 1.88f}, head, 22, 13, false,
                 [&](const glm::vec3& c) {
                   // Short over the forehead, long at the back.
                   const glm::vec3 d = c - hair_centre;
                   const float back = 0.5f + 0.5f * d.z / std::max(0.01f, glm::length(glm::vec2(d.x, d.z)));
                   return d.y > 0.55f - back * 2.2f;
                 });
  mesh.Ellipsoid(hair, {0.0f, 16.0f, 1.0f}, {1.55f, 2.9f, 0.85f}, head, 14, 10);
  if (style.twin_tails) {
    for (float sx : {1.0f, -1.0f}) {
      mesh.Ellipsoid(hair, {2.0f * sx, 16.6f, 0.7f}, {0.6f, 2.8f, 0.6f}, head, 10, 10);
      mesh.Ellipsoid(style.ribbon == glm::vec3(0.0f) ? hair : ribbon, {1.75f * sx, 19.0f, 0.6f},
                     {0.25f, 0.45f, 0.45f}, head, 8, 6);
    }
  }
  for (float sx : {0.6f, -0.6f}) {
    mesh.Ellipsoid(eye, {sx, 18.0f, -1.58f}, {0.32f, 0.42f, 0.12f}, head, 12, 6, false, {}, true);
  }
  mesh.Ellipsoid(mouth, {0.0f, 17.25f, -1.62f}, {0.22f, 0.07f, 0.05f}, head, 8, 4);

  // Neck, torso, collar ribbon, skirt.
  mesh.Tube(skin, {0.0f, 15.3f, 0.0f}, {0.0f, 16.9f, 0.0f}, {0.45f, 0.45f}, {0.45f, 0.45f}, neck, 8, false);
  mesh.Tube(shirt, {0.0f, 11.0f, 0.0f}, {0.0f, 15.3f, 0.0f}, {1.35f, 0.85f}, {1.6f, 0.95f}, upper, 12);
  mesh.Ellipsoid(shirt, {0.0f, 15.25f, 0.0f}, {1.6f, 0.45f, 0.95f}, upper, 14, 8);
  mesh.Ellipsoid(ribbon, {0.0f, 14.7f, -0.98f}, {0.5f, 0.3f, 0.15f}, upper, 8, 6);
  mesh.Ellipsoid(skirt, {0.0f, 10.6f, 0.0f}, {1.3f, 0.8f, 0.85f}, lower, 14, 8);
  mesh.Tube(skirt, {0.0f, 11.4f, 0.0f}, {0.0f, 8.4f, 0.0f}, {1.4f, 0.9f}, {2.6f, 2.1f}, lower, 16, false);

  // Arms: sleeve, elbow, forearm, hand.
  for (int side = 0; side < 2; ++side) {
    const glm::vec3 a = model.frames[arm[side]].bind_position;
    const glm::vec3 e = model.frames[elbow[side]].bind_position;
    const glm::vec3 w = model.frames[wrist[side]].bind_position;
    mesh.Ellipsoid(shirt, a, {0.55f, 0.55f, 0.55f}, arm[side], 8, 6);
    mesh.Tube(shirt, a, e, {0.45f, 0.45f}, {0.38f, 0.38f}, arm[side], 8, false);
    mesh.Ellipsoid(skin, e, {0.36f, 0.36f, 0.36f}, elbow[side], 8, 5);
    mesh.Tube(skin, e, w, {0.34f, 0.34f}, {0.27f, 0.27f}, elbow[side], 8, false);
    mesh.Ellipsoid(skin, w + glm::normalize(w - e) * 0.45f, {0.38f, 0.45f, 0.3f}, wrist[side], 8, 6);
  }
  // Legs: thigh, knee, sock, shoe.
  for (int side = 0; side < 2; ++side) {
    const glm::vec3 l = model.frames[leg[side]].bind_position;
    const glm::vec3 k = model.frames[knee[side]].bind_position;
    const glm::vec3 f = model.frames[ankle[side]].bind_position;
    mesh.Tube(skin, l, k, {0.72f, 0.72f}, {0.5f, 0.5f}, leg[side], 10, true);
    mesh.Ellipsoid(socks, k, {0.5f, 0.5f, 0.5f}, knee[side], 8, 5);
    mesh.Tube(socks, k, f, {0.5f, 0.5f}, {0.33f, 0.33f}, knee[side], 10, false);
    mesh.Ellipsoid(shoes, {f.x, 0.45f, -0.4f}, {0.48f, 0.45f, 1.0f}, ankle[side], 10, 7);
  }
  mesh.Finish();

  // The shapes above are laid out for a figure about 20 units tall; grow everything but the
  // root bone so that the top of the hair stands at kFigureHeight.
  float top = 0.0f;
  for (const platform::ModelVertex& v : model.vertices) top = std::max(top, v.position.y);
  const float grow = kFigureHeight / top;
  for (platform::ModelVertex& v : model.vertices) v.position *= grow;
  for (platform::ModelFrame& frame : model.frames) {
    if (frame.parent >= 0) frame.bind_position *= grow;
  }
  model.SetBindFromPositions();
  model.Finish();
  return model;
}

Image BuildEyeTexture(const glm::vec3& iris) {
  Image img;
  img.width = img.height = 64;
  img.rgba.resize(64 * 64 * 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const float u = (x + 0.5f) / 64.0f - 0.5f, v = (y + 0.5f) / 64.0f - 0.5f;
      const float r = std::sqrt(u * u * 1.6f + v * v);
      glm::vec3 c(1.0f);  // white of the eye
      if (r < 0.42f) c = iris * (0.55f + 0.9f * (v + 0.5f) * 0.6f);  // lighter below
      if (r < 0.2f) c = glm::vec3(0.05f, 0.05f, 0.1f);              // pupil
      if (r >= 0.42f && r < 0.46f) c = iris * 0.4f;                   // rim
      const float hu = u + 0.14f, hv = v + 0.16f;
      if (hu * hu + hv * hv < 0.008f) c = glm::vec3(1.0f);  // highlight
      if (v < -0.42f) c = glm::vec3(0.1f, 0.07f, 0.06f);      // upper lash line
      img.Set(x, y, static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255),
              static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255),
              static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255));
    }
  }
  return img;
}

}  // namespace modelgen
