#pragma once
// The name tip over a player's character, and the speech balloon that holds the widget a card
// set for that player. Both follow their targets smoothly: each frame they move a quarter of
// the remaining way. One per player; main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "client/ui/image_handle.h"
#include "network/player_position.h"

class BalloonContent;

class NameTip {
 public:
  NameTip();

  // Draws the tip (and the balloon when there is content) for a character at `position`.
  // Nothing is drawn or moved while the head point is off screen.
  void Draw(const std::wstring& name, const PlayerPosition& position, BalloonContent* balloon);

  // Moves `current` a quarter of the way to `target`, truncating toward zero.
  static int32_t Approach(int32_t current, int32_t target) { return current + (target - current) / 4; }

  struct Rect {
    int32_t left = 0, top = 0, width = 0, height = 0;
  };
  // The tip's target for an anchor and a name width, without and with a balloon of content
  // height `content_height`.
  static Rect TipTarget(int32_t ax, int32_t ay, int32_t name_width);
  static Rect TipTargetOverBalloon(int32_t ax, int32_t ay, int32_t name_width,
                                   int32_t content_height);
  // The balloon's rectangle around content of the given size, with its tail at the anchor X, Y.
  static Rect BalloonRect(int32_t X, int32_t Y, int32_t content_width, int32_t content_height);

  int32_t anchor_x_ = 0, anchor_y_ = 0;
  Rect tip_;

 private:
  void DrawBalloon(const Rect& balloon);
  void DrawTip();

  int32_t font_ = -1;
  // The width of the name last drawn, measured again only when the name changes.
  std::wstring measured_name_;
  int32_t measured_width_ = 0;
  ImagePieces tip_images_;
  std::array<std::shared_ptr<ImageHandle>, 9> balloon_images_;
};
