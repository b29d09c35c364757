#pragma once
// A small world for the tests: a stage, the frame timer under the test's control, and the own
// figure (or another player's) with its CharacterData, stepped frame by frame with hand-made
// input. Positions are given in stage units and scaled by the stage's scale.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec3.hpp>

#include "client/input.h"
#include "client/world/character_data.h"
#include "client/world/field_player.h"
#include "client/world/model_loader.h"
#include "client/world/stage.h"
#include "client/world/timer.h"
#include "tests/client/world/world_test_tree.h"

namespace worldtest {

inline constexpr float kPi = 3.14159265358979f;
// Facings (the front is (-sin a, 0, -cos a)).
inline constexpr float kFaceSouth = 0.0f;  // towards -z
inline constexpr float kFaceNorth = kPi;   // towards +z

// Input records by key.
inline InputState Keys(std::initializer_list<int> held) {
  InputState input;
  for (int key : held) input.key_frames[key] = 1;
  return input;
}

struct Scene {
  std::shared_ptr<Stage> stage;
  std::shared_ptr<Timer> timer = std::make_shared<Timer>(std::int64_t{1000});
  std::unique_ptr<CharacterData> data = std::make_unique<CharacterData>();
  std::shared_ptr<FieldPlayer> player;

  // The stage of that name and the own figure with its first model bound.
  explicit Scene(const std::wstring& stage_name, const std::wstring& model = kSora) {
    Tree();
    Input::Reset();
    stage = std::make_shared<Stage>(stage_name);
    data->id = 0;
    data->model = ModelLoader::Instance().LoadByName(model, false, ModelRole::kCharacter);
    player = std::make_shared<FieldPlayer>(data.get(), stage, timer);
    player->LoadModel(model);
  }

  float s() const { return stage->GetScale(); }
  glm::vec3 At(float x, float y, float z) const { return glm::vec3(x, y, z) * s(); }

  // One frame of ms milliseconds with this input.
  void Step(const InputState& input = InputState(), int ms = 16) {
    player->SetInput(input);
    timer->Tick(timer->GetCurrentMs() + ms);
    player->Update();
  }
  void Steps(int count, const InputState& input = InputState(), int ms = 16) {
    for (int i = 0; i < count; ++i) Step(input, ms);
  }
  // Places the figure and runs the two steps that follow every bind (they force run, then
  // stand), so that it stands still with the keys read from the next step on.
  void PlaceStanding(const glm::vec3& stage_position, float angle) {
    player->PlaceAt(stage_position * s(), angle);
    Steps(2);
  }
  glm::vec3 Position() const { return player->GetPosition() / s(); }  // stage units
};

}  // namespace worldtest
