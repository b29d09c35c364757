#include "client/world/world_manager.h"

#include "client/manager_accessor.h"
#include "client/net/command_manager.h"
#include "client/world/character_manager.h"
#include "client/world/stage.h"
#include "common/logger.h"
#include "common/unicode.h"

WorldManager::WorldManager(std::shared_ptr<ManagerAccessor> accessor)
    : WorldManager(accessor, StageNameOf(accessor)) {}

WorldManager::WorldManager(std::shared_ptr<ManagerAccessor> accessor, const std::wstring& stage_name)
    : accessor_(std::move(accessor)), stage_(std::make_shared<Stage>(stage_name)) {
  camera_.Init(stage_);
}

std::wstring WorldManager::StageNameOf(const std::shared_ptr<ManagerAccessor>& accessor) {
  const auto commands = accessor ? accessor->GetCommandManager() : nullptr;
  if (!commands) {
    Logger::Error("no connection to take the stage name from");
    return std::wstring();
  }
  return unicode::Utf8ToUtf16(commands->GetStageName());
}

void WorldManager::AttachCharacters(std::shared_ptr<CharacterManager> characters) {
  camera_.SetCharacterManager(std::move(characters));
}
