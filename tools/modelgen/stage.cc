#include "tools/modelgen/stage.h"

#include <cmath>

#include "tools/modelgen/mesh_builder.h"
#include "tools/modelgen/textures.h"

namespace modelgen {
namespace {

using namespace stage_layout;

constexpr float kDeg = 3.14159265358979f / 180.0f;

platform::ModelMaterial Material(const std::string& name, const glm::vec3& colour, int texture = -1,
                            float alpha = 1.0f) {
  platform::ModelMaterial m;
  m.name = name;
  m.diffuse = glm::vec4(colour, alpha);
  m.ambient = colour * 0.6f;
  m.specular = glm::vec3(0.05f);
  m.specular_power = 5.0f;
  m.texture = texture;
  return m;
}

void Tree(MeshBuilder& mesh, int trunk, int leaves, float x, float z) {
  mesh.Box(trunk, {x - 0.3f, 0.0f, z - 0.3f}, {x + 0.3f, 2.6f, z + 0.3f});
  mesh.Ellipsoid(leaves, {x, 4.0f, z}, {1.9f, 2.1f, 1.9f}, 0, 12, 8);
}

void House(MeshBuilder& mesh, int walls, int roof, const glm::vec3& lo, const glm::vec3& hi, float top) {
  mesh.Box(walls, lo, hi, 0.25f);
  mesh.Roof(roof, lo, hi, top, 0.25f);
}

}  // namespace

StageFiles BuildStage() {
  StageFiles files;
  platform::ModelData& model = files.model;
  model.format = platform::ModelFormat::kX;
  model.name = "ナギサ町";
  MeshBuilder mesh(model);

  const int grass_tex = model.AddTexture("ground.tga");
  const int stone_tex = model.AddTexture("stone.tga");
  const int sand_tex = model.AddTexture("sand.tga");
  const int roof_tex = model.AddTexture("roof.tga");
  files.textures = {{"ground.tga", GrassTexture()},
                    {"stone.tga", StoneTexture()},
                    {"sand.tga", SandTexture()},
                    {"roof.tga", RoofTexture()}};

  const int grass = mesh.AddMaterial(Material("grass", {0.5f, 0.72f, 0.38f}, grass_tex));
  const int road = mesh.AddMaterial(Material("road", {0.78f, 0.75f, 0.7f}, stone_tex));
  const int sand = mesh.AddMaterial(Material("sand", {0.95f, 0.87f, 0.66f}, sand_tex));
  const int terrace = mesh.AddMaterial(Material("terrace", {0.85f, 0.8f, 0.7f}, stone_tex));
  const int stairs05 = mesh.AddMaterial(Material("stairs_half", {0.88f, 0.62f, 0.42f}, stone_tex));
  const int stairs07 = mesh.AddMaterial(Material("stairs_high", {0.62f, 0.5f, 0.78f}, stone_tex));
  const int ramp30 = mesh.AddMaterial(Material("ramp_30", {0.5f, 0.75f, 0.92f}));
  const int ramp60 = mesh.AddMaterial(Material("ramp_60", {0.92f, 0.45f, 0.4f}));
  const int ledge = mesh.AddMaterial(Material("ledge", {0.72f, 0.7f, 0.6f}, stone_tex));
  const int arcade = mesh.AddMaterial(Material("arcade", {0.95f, 0.58f, 0.25f}));
  const int pillar = mesh.AddMaterial(Material("pillar", {0.92f, 0.9f, 0.86f}));
  const int wall = mesh.AddMaterial(Material("wall", {0.96f, 0.94f, 0.9f}));
  const int red_roof = mesh.AddMaterial(Material("roof_red", {0.8f, 0.3f, 0.25f}, roof_tex));
  const int blue_roof = mesh.AddMaterial(Material("roof_blue", {0.3f, 0.45f, 0.75f}, roof_tex));
  const int trunk = mesh.AddMaterial(Material("trunk", {0.45f, 0.32f, 0.2f}));
  const int leaves = mesh.AddMaterial(Material("leaves", {0.3f, 0.6f, 0.3f}));
  const int sea = mesh.AddMaterial(Material("sea", {0.2f, 0.5f, 0.78f}, -1, 0.8f));

  // Ground in tiles of 5 units: the road along both axes, sand on the beach, the pit left open.
  constexpr float tile = 5.0f;
  for (float z = kGroundMin; z < kGroundMax; z += tile) {
    for (float x = kGroundMin; x < kGroundMax; x += tile) {
      if (x >= kPitX0 && x < kPitX1 && z >= kPitZ0 && z < kPitZ1) continue;
      const float cx = x + tile / 2, cz = z + tile / 2;
      const int mat = cz < kBeachZ ? sand : (std::fabs(cx) < 5.0f || std::fabs(cz) < 5.0f) ? road : grass;
      mesh.Quad(mat, {x, 0, z}, {x + tile, 0, z}, {x + tile, 0, z + tile}, {x, 0, z + tile}, {0, 1, 0});
    }
  }
  mesh.Quad(sea, {-200, kSeaY, -200}, {200, kSeaY, -200}, {200, kSeaY, kGroundMin},
            {-200, kSeaY, kGroundMin}, {0, 1, 0}, 0.05f);

  // The terrace and the ways up to it.
  mesh.Box(terrace, {kTerraceX0, 0, kTerraceZ0}, {kTerraceX1, kTerraceTop, kTerraceZ1});
  for (int k = 1; k <= kStairs05Count; ++k) {
    const float z0 = kTerraceZ0 - kStairDepth * (kStairs05Count - k + 1);
    mesh.Box(stairs05, {kStairs05X0, 0, z0}, {kStairs05X1, kStep05 * k, z0 + kStairDepth});
  }
  for (int k = 1; k <= kStairs07Count; ++k) {
    const float z0 = kTerraceZ0 - kStairDepth * (kStairs07Count - k + 1);
    mesh.Box(stairs07, {kStairs07X0, 0, z0}, {kStairs07X1, kStep07 * k, z0 + kStairDepth});
  }
  mesh.RampZ(ramp30, kRamp30X0, kRamp30X1, kTerraceZ0 - kTerraceTop / std::tan(30 * kDeg), kTerraceZ0, 0,
             kTerraceTop);
  mesh.RampZ(ramp60, kRamp60X0, kRamp60X1, kTerraceZ0 - kTerraceTop / std::tan(60 * kDeg), kTerraceZ0, 0,
             kTerraceTop);

  // The ledge on the terrace, with a 30-degree ramp up to it from the east.
  mesh.Box(ledge, {kLedgeX0, kTerraceTop, kLedgeZ0}, {kLedgeX1, kLedgeTop, kLedgeZ1});
  const float rise = kLedgeTop - kTerraceTop;
  mesh.RampX(ramp30, kLedgeZ0 + 1.0f, kLedgeZ1 - 1.0f, kLedgeX1 + rise / std::tan(30 * kDeg), kLedgeX1,
             kTerraceTop, kLedgeTop);

  // The arcade: four pillars under a roof slab; its underside is the ceiling.
  for (const float x : {kArcadeX0, kArcadeX1 - 0.8f}) {
    for (const float z : {kArcadeZ0, kArcadeZ1 - 0.8f}) {
      mesh.Box(pillar, {x, 0, z}, {x + 0.8f, kArcadeCeiling, z + 0.8f});
    }
  }
  mesh.Box(arcade, {kArcadeX0, kArcadeCeiling, kArcadeZ0}, {kArcadeX1, kArcadeRoofTop, kArcadeZ1}, 0.25f, true);

  // Walls: the free-standing one and the town wall.
  mesh.Box(wall, {kWallX0, 0, kWallZ0}, {kWallX1, kWallTop, kWallZ1});
  mesh.Box(wall, {kTownWallX0, 0, -58}, {kTownWallX1, kTownWallTop, 78});

  // Houses, a lighthouse on the beach, a bench and trees.
  House(mesh, wall, red_roof, {-62, 0, 52}, {-46, 5, 66}, 8);
  House(mesh, wall, blue_roof, {44, 0, 52}, {64, 6, 70}, 9);
  House(mesh, wall, blue_roof, {-62, 0, -52}, {-44, 4, -36}, 6.5f);
  House(mesh, wall, red_roof, {56, 0, -50}, {66, 4.5f, -40}, 7);
  mesh.Box(wall, {62, 0, -74}, {66, 8, -70});
  mesh.Box(red_roof, {61.5f, 8, -74.5f}, {66.5f, 10, -69.5f}, 0.25f, true);
  mesh.Box(trunk, {10, 0, -15}, {13, 0.45f, -14.4f});
  for (const auto& [x, z] : std::initializer_list<std::pair<float, float>>{
           {20, -30}, {-20, -30}, {25, 15}, {-50, 10}, {10, 62}, {-15, 66}, {70, 40}, {-75, -70}}) {
    Tree(mesh, trunk, leaves, x, z);
  }

  mesh.Finish();
  model.Finish();
  // Start points on the road, in world units (stage units times the scale of 20).
  files.start_points = {{0, 0, -200}, {400, 0, 0}, {-200, 0, -400}};
  return files;
}

}  // namespace modelgen
