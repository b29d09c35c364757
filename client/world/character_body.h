#pragma once
// The measures of a character that come from its model's info tree ("character.height" and
// "character.shadow_size", each a number above 0 or its default) and the jump constants made
// from them, shared by the own character and the other players' figures. Any thread.
#include <cmath>

#include <boost/property_tree/ptree.hpp>

#include "client/world/model_info_values.h"

struct CharacterBody {
  static constexpr float kDefaultHeight = 1.58f;
  static constexpr float kDefaultShadowSize = 0.35f;
  // The slope test reaches this far up and down per unit of travel.
  static constexpr float kSin45 = 0.70710677f;

  float height = kDefaultHeight;
  float shadow_size = kDefaultShadowSize;

  // J = 2 × sqrt(15).
  static float JumpSpeed() { return 2.0f * std::sqrt(15.0f); }
  // T = sqrt(2 × h / 9.8) + sqrt(0.8 × h / 9.8).
  static float JumpTime(float height) {
    return std::sqrt(2.0f * height / 9.8f) + std::sqrt(0.8f * height / 9.8f);
  }

  static float ReadHeight(const boost::property_tree::ptree& info) {
    return modelinfo::PositiveValue(info, "character.height", kDefaultHeight);
  }
  static float ReadShadowSize(const boost::property_tree::ptree& info) {
    return modelinfo::PositiveValue(info, "character.shadow_size", kDefaultShadowSize);
  }
};
