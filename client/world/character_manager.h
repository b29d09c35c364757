#pragma once
// Every character of the world by id: the own character under 0, every other one under its
// user's id, in ascending order of id (unsigned). The player manager fills it and sets the
// focus id; the camera updates and draws the characters and centres on the one in focus.
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>

#include "client/world/character.h"

class CharacterManager {
 public:
  using CharacterMap = std::map<std::uint32_t, std::shared_ptr<Character>>;

  // Inserts under id. An id that is present keeps the character already there; the new one is
  // dropped. False then.
  bool Add(std::uint32_t id, std::shared_ptr<Character> character);
  // The character under id, empty when the id is absent.
  std::shared_ptr<Character> Get(std::uint32_t id) const;
  // Removes the entry and returns the removed character, empty (and nothing changed) when the
  // id is absent.
  std::shared_ptr<Character> Remove(std::uint32_t id);

  const CharacterMap& GetCharacters() const { return characters_; }

  // The id of the character that the camera centres on, -1 while there is none.
  int GetFocusId() const { return focus_id_; }
  void SetFocusId(int id) { focus_id_ = id; }

 private:
  CharacterMap characters_;
  int focus_id_ = -1;
};
