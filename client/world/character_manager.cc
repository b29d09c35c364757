#include "client/world/character_manager.h"

#include <utility>

bool CharacterManager::Add(std::uint32_t id, std::shared_ptr<Character> character) {
  return characters_.emplace(id, std::move(character)).second;
}

std::shared_ptr<Character> CharacterManager::Get(std::uint32_t id) const {
  const auto found = characters_.find(id);
  return found == characters_.end() ? nullptr : found->second;
}

std::shared_ptr<Character> CharacterManager::Remove(std::uint32_t id) {
  const auto found = characters_.find(id);
  if (found == characters_.end()) return nullptr;
  std::shared_ptr<Character> removed = std::move(found->second);
  characters_.erase(found);
  return removed;
}
