#pragma once
// The 3D world of one world screen: the stage (with its skydome) and the camera that updates
// and draws every character. Made when the world screen starts, released when it ends; the
// stage lives on while characters still hold it. Main thread only.
#include <memory>
#include <string>

#include "client/world/camera.h"

class CharacterManager;
class FieldPlayer;
class ManagerAccessor;
class Stage;

class WorldManager {
 public:
  // The stage named by the command manager (the name that the server sent).
  explicit WorldManager(std::shared_ptr<ManagerAccessor> accessor);
  // The stage of the given model name.
  WorldManager(std::shared_ptr<ManagerAccessor> accessor, const std::wstring& stage_name);
  WorldManager(const WorldManager&) = delete;
  WorldManager& operator=(const WorldManager&) = delete;

  // Once, after the own character exists: the camera takes the characters and focuses the one
  // under the manager's focus id.
  void AttachCharacters(std::shared_ptr<CharacterManager> characters);

  const std::shared_ptr<Stage>& GetStage() const { return stage_; }
  // The own figure (the camera's focus), empty before AttachCharacters.
  std::shared_ptr<FieldPlayer> GetMyCharacter() const { return camera_.GetFocus(); }
  Camera& GetCamera() { return camera_; }

 private:
  static std::wstring StageNameOf(const std::shared_ptr<ManagerAccessor>& accessor);

  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<Stage> stage_;
  Camera camera_;
};
