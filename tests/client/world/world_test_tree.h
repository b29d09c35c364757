#pragma once
// The resource tree that the world tests run in: a fresh temporary folder, made once per test
// process, that becomes the working directory and holds ./resources with the generated models,
// motions and textures of the run tree (linked) and the test models below, with the model
// database built over it. The folder goes when the process ends.
//
// Test models (besides the generated "stage:ナギサ町", "skydome:入道雲のある風景" and the two
// characters):
//   "stage:テスト町"       the generated stage at scale 1, min_height -10, start points in stage
//                          units (kSmallStartPoints)
//   "stage:既定"           the generated stage with no keys but its name
//   "stage:t:<case>"       the generated stage with one info.json of WriteStage
//   "char:テスト:一枚"     the character with stand, walk, run and "pose", a motion of a single
//                          key frame, and bad height and shadow size values
//   "char:テスト:壊れ"     a character whose model file is no model
//   "skydome:テスト空"     the generated skydome at scale 33
//   "stage:テスト段差",    a small stage of low rises, at scale 1 and 20: a floor (x -10 ... 10,
//   "stage:テスト段差20"   z -10 ... 30), a box kLowRise high and, beside it, a wedge rising
//                          kLowRise at 60 degrees to a plateau of that height, both from
//                          kLowFrontZ northwards for 10 units
#include <filesystem>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace worldtest {

inline constexpr wchar_t kStage[] = L"stage:ナギサ町";
inline constexpr wchar_t kSmallStage[] = L"stage:テスト町";
inline constexpr wchar_t kSora[] = L"char:ソラノア:ほしかげ式";
inline constexpr wchar_t kUnknown[] = L"char:アンノウン:ささめ(ほしかげ)式";
inline constexpr wchar_t kOneFrame[] = L"char:テスト:一枚";
inline constexpr wchar_t kBroken[] = L"char:テスト:壊れ";

// The start points of "stage:テスト町" (stage units): on the road, east on the road, and one
// over the terrace (2 units high) that no floor lies right under.
inline const std::vector<glm::vec3> kSmallStartPoints = {
    {0.0f, 0.0f, -10.0f}, {20.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 40.0f}};
inline constexpr float kSmallMinHeight = -10.0f;

inline constexpr wchar_t kStepStage[] = L"stage:テスト段差";
inline constexpr wchar_t kStepStageLarge[] = L"stage:テスト段差20";
// The step stage's features (stage units): the box x range, the wedge x range, the z where the
// box and the wedge's top begin, and their height.
inline constexpr float kStepBoxX0 = 2.0f, kStepBoxX1 = 8.0f;
inline constexpr float kSteepWedgeX0 = -8.0f, kSteepWedgeX1 = -2.0f;
inline constexpr float kLowFrontZ = 10.0f;
inline constexpr float kLowRise = 0.5f;

// Makes the tree on the first call; later calls return it. Fails the test (and returns an
// empty path) when the run tree's resources are missing.
std::filesystem::path Tree();

// Adds a stage folder "<folder>" with the generated stage model and this info.json text, and
// rebuilds the model database. Returns the folder.
std::filesystem::path WriteStage(const std::string& folder, const std::string& info_json);

}  // namespace worldtest
