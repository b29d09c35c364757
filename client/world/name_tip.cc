#include "client/world/name_tip.h"

#include <algorithm>
#include <cmath>

#include "client/ui/draw_frame.h"
#include "client/ui/shared_font.h"
#include "client/ui/ui_base.h"
#include "client/world/balloon_content.h"
#include "platform/color.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/model/camera.h"

namespace {

constexpr int kTipCorner = 12;
constexpr int kPiece = 24;

// A screen coordinate from a float, truncated toward zero; values the int cannot hold (a point
// far off to the side) are held at the int range.
int32_t ToPixel(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -1.0e9f, 1.0e9f));
}

int Handle(const std::shared_ptr<ImageHandle>& piece) { return piece ? piece->handle() : -1; }

void Piece(const std::shared_ptr<ImageHandle>& piece, int x, int y) {
  if (Handle(piece) >= 0) platform::DrawImage(x, y, piece->handle(), true);
}

void Stretch(const std::shared_ptr<ImageHandle>& piece, int sw, int sh, int x1, int y1, int x2,
             int y2) {
  if (Handle(piece) >= 0) {
    platform::DrawImageRegionStretchedF(static_cast<float>(x1), static_cast<float>(y1),
                                        static_cast<float>(x2), static_cast<float>(y2), 0, 0, sw,
                                        sh, piece->handle(), true);
  }
}

}  // namespace

NameTip::NameTip()
    : tip_images_(ImageHandle::LoadDiv2x2(L"resources/images/gui/gui_name_tip_base.png",
                                          kTipCorner, kTipCorner)),
      balloon_images_(ImageHandle::LoadDiv3x3(L"resources/images/gui/gui_balloon_base.png")) {}

NameTip::Rect NameTip::TipTarget(int32_t ax, int32_t ay, int32_t w) {
  return {ax - w / 2 - 6, ay - 27, w + 12, 27};
}

NameTip::Rect NameTip::TipTargetOverBalloon(int32_t ax, int32_t ay, int32_t w, int32_t ch) {
  return {ax - w / 2 - 50, ay - ch - 39, w + 12, 27};
}

NameTip::Rect NameTip::BalloonRect(int32_t X, int32_t Y, int32_t cw, int32_t ch) {
  return {X - 62, Y - ch - 24, std::max(cw, 80) + 24, ch + 24};
}

void NameTip::Draw(const std::wstring& name, const PlayerPosition& position,
                   BalloonContent* balloon) {
  const glm::vec3 screen = platform::ConvertWorldToScreen(
      {static_cast<float>(position.x), static_cast<float>(position.y) + 22.0f,
       static_cast<float>(position.z)});
  if (!(screen.z > 0.0f && screen.z < 1.0f)) return;

  const int32_t ax = ToPixel(screen.x);
  const int32_t ay = ToPixel(screen.y - 16.0f);
  anchor_x_ = Approach(anchor_x_, ax);
  anchor_y_ = Approach(anchor_y_, ay);

  if (font_ == -1) font_ = GetSharedFont();
  if (measured_width_ == 0 || name != measured_name_) {
    measured_name_ = name;
    measured_width_ = platform::GetTextWidth(name, font_);
  }
  const int32_t w = measured_width_;
  Rect target = TipTarget(ax, ay, w);

  if (balloon) {
    balloon->Visit([&](UIBase& content) {
      // Sizes come from scripts: keep the sums inside the int range.
      const int32_t cw = static_cast<int32_t>(
          std::clamp<int64_t>(int64_t{content.rect_width_} + content.offset_width_, 0, 100000));
      const int32_t ch = static_cast<int32_t>(
          std::clamp<int64_t>(int64_t{content.rect_height_} + content.offset_height_, 0, 100000));
      content.top_ = anchor_y_ - ch - 12;
      content.left_ = anchor_x_ - 50;
      target = TipTargetOverBalloon(ax, ay, w, ch);
      DrawBalloon(BalloonRect(anchor_x_, anchor_y_, cw, ch));
      content.Draw();
    });
  }

  tip_.left = Approach(tip_.left, target.left);
  tip_.top = Approach(tip_.top, target.top);
  tip_.width = Approach(tip_.width, target.width);
  tip_.height = Approach(tip_.height, target.height);
  DrawTip();
  platform::DrawText(tip_.left + 6, tip_.top + 6, name, platform::Rgb(255, 255, 255), font_);
}

void NameTip::DrawBalloon(const Rect& b) {
  const auto& p = balloon_images_;
  const int32_t X = anchor_x_;
  const int32_t BL = b.left, BT = b.top, BR = b.left + b.width, BB = b.top + b.height;
  Piece(p[0], BL, BT);
  Piece(p[2], BR - kPiece, BT);
  Piece(p[3], BL, BB - kPiece);
  Piece(p[5], BR - kPiece, BB - kPiece);
  Piece(p[4], X - 12, BB - kPiece);
  Piece(p[7], X - 12, BB);
  Stretch(p[2], 1, kPiece, BL + kPiece, BT, BR - kPiece, BT + kPiece);
  Stretch(p[5], 1, kPiece, BL + kPiece, BB - kPiece, X - 12, BB);
  Stretch(p[5], 1, kPiece, X + 12, BB - kPiece, BR - kPiece, BB);
  Stretch(p[3], kPiece, 1, BL, BT + kPiece, BL + kPiece, BB - kPiece);
  Stretch(p[5], kPiece, 1, BR - kPiece, BT + kPiece, BR, BB - kPiece);
  Stretch(p[5], 1, 1, BL + kPiece, BT + kPiece, BR - kPiece, BB - kPiece);
}

void NameTip::DrawTip() { DrawFrame(tip_images_, kTipCorner, tip_.left, tip_.top, tip_.width, tip_.height); }
