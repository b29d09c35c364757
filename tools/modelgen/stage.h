#pragma once
// The generated stage "ナギサ町", a small seaside town in stage units (the stage is drawn at
// scale 20): a ground with a road, a beach, shallow sea and a pit with nothing below it; a
// terrace 2 units high reached by stairs of 0.5-unit steps, stairs of 0.7-unit steps, a ramp of
// 30 degrees and a ramp of 60 degrees; a ledge 3 units above the terrace; an arcade whose roof
// is a ceiling 2.5 units above the ground; walls, houses and trees.
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "platform/model/model_data.h"
#include "tools/modelgen/file_writers.h"

namespace modelgen {

// Where each feature lies (stage units, x and z ranges, heights).
namespace stage_layout {
inline constexpr float kGroundMin = -80.0f, kGroundMax = 80.0f;  // x and z of the ground
inline constexpr float kBeachZ = -60.0f;                          // sand south of this z
inline constexpr float kSeaY = -0.4f;                             // shallow sea south of the beach
inline constexpr float kPitX0 = 40.0f, kPitX1 = 50.0f, kPitZ0 = -20.0f, kPitZ1 = -10.0f;
inline constexpr float kTerraceX0 = -30.0f, kTerraceX1 = 30.0f, kTerraceZ0 = 30.0f, kTerraceZ1 = 50.0f;
inline constexpr float kTerraceTop = 2.0f;
// Stairs climbing north (+z) to the terrace: step k (from 1) spans z in
// [kTerraceZ0 - depth * (count - k + 1), kTerraceZ0 - depth * (count - k)].
inline constexpr float kStairDepth = 2.0f;
inline constexpr float kStairs05X0 = -28.0f, kStairs05X1 = -20.0f, kStep05 = 0.5f;
inline constexpr int kStairs05Count = 4;
inline constexpr float kStairs07X0 = -16.0f, kStairs07X1 = -8.0f, kStep07 = 0.7f;
inline constexpr int kStairs07Count = 3;
// Ramps climbing north to the terrace's edge at kTerraceZ0.
inline constexpr float kRamp30X0 = -4.0f, kRamp30X1 = 4.0f;
inline constexpr float kRamp60X0 = 8.0f, kRamp60X1 = 16.0f;
// The ledge on the terrace and the 30-degree ramp up to it from the east.
inline constexpr float kLedgeX0 = -30.0f, kLedgeX1 = -10.0f, kLedgeZ0 = 42.0f, kLedgeZ1 = 50.0f;
inline constexpr float kLedgeTop = 5.0f;
// The arcade: pillars at its corners and a roof slab from kArcadeCeiling to kArcadeRoofTop.
inline constexpr float kArcadeX0 = 40.0f, kArcadeX1 = 60.0f, kArcadeZ0 = 10.0f, kArcadeZ1 = 30.0f;
inline constexpr float kArcadeCeiling = 2.5f, kArcadeRoofTop = 3.0f;
// A free-standing wall 3 units high, 1 unit thick.
inline constexpr float kWallX0 = -40.0f, kWallX1 = -20.0f, kWallZ0 = 0.0f, kWallZ1 = 1.0f;
inline constexpr float kWallTop = 3.0f;
// The town wall along the west edge.
inline constexpr float kTownWallX0 = -72.0f, kTownWallX1 = -70.0f, kTownWallTop = 4.0f;
}  // namespace stage_layout

struct StageFiles {
  platform::ModelData model;                                   // textures named
  std::vector<std::pair<std::string, Image>> textures;  // file name, image
  std::vector<glm::vec3> start_points;                   // in world units (stage scale 20)
};

StageFiles BuildStage();

}  // namespace modelgen
