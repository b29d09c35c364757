#pragma once
// The state of one character in the world that its owner (the player manager) and the
// character itself share: where it is, where the network last put it, its facing, speed and
// motion, and its model. The player manager owns it and keeps it alive for as long as the
// character made from it exists; the character reads and writes it. Main thread only.
#include "client/world/model_handle.h"

struct CharacterData {
  int id = -1;  // 0 for the own character, the user id for another player
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  // The position last received for this player.
  float target_x = 0.0f;
  float target_y = 0.0f;
  float target_z = 0.0f;
  float angle = 0.0f;
  // The own character's speed, or the speed last received for another player.
  float speed = 0.0f;
  // The character's model, loaded by the player manager; the character plays and draws it.
  ModelHandle model;
  int motion = -1;
};
