/*
 * Draws a mini map window that the mouse can move and resize: the focused character is the red dot
 * at the centre, other characters are dots placed by their distance and bearing relative to its
 * facing, and a box shows the login count or the offline state. Update changes only the offsets
 * from a drag or a corner resize and consumes that click. Gather copies the managers' state into a
 * MiniMapView, Draw(view) renders it, and Draw() runs the two in turn.
 */
#include "client/world/mini_map.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cmath>

#include "client/manager_accessor.h"
#include "client/net/command_manager.h"
#include "client/ui/draw_frame.h"
#include "client/ui/shared_font.h"
#include "client/world/player_manager.h"
#include "client/world/stage.h"
#include "client/world/world_manager.h"
#include "platform/color.h"
#include "platform/draw2d.h"
#include "platform/font.h"

namespace {

constexpr float kPi = 3.1415927f;

}  // namespace

MiniMap::MiniMap(std::shared_ptr<ManagerAccessor> accessor)
    : accessor_(std::move(accessor)),
      images_(ImageHandle::LoadDiv2x2(L"resources/images/gui/gui_board_bg.png", kCorner, kCorner)),
      font_(GetSharedFont()) {}

MiniMap::~MiniMap() = default;

void MiniMap::Update(InputState& input) {
  const UIRect r = ScreenRect();
  const int32_t mx = Input::mouse_x, my = Input::mouse_y;
  const bool inside = r.Contains(mx, my);
  const bool corner = r.Right() - kGrip <= mx && mx <= r.Right() && r.Bottom() - kGrip <= my &&
                      my <= r.Bottom();
  // A released button ends any drag; -1 marks that no move or resize grab is active.
  if (input.left_down == 0) {
    move_grab_x_ = move_grab_y_ = -1;
    resize_grab_x_ = resize_grab_y_ = -1;
  } else if (input.left_frames == 1) {
    if (move_grab_x_ == -1 && inside && !corner) {
      move_grab_x_ = mx - offset_x_;
      move_grab_y_ = my - offset_y_;
    }
    if (resize_grab_x_ == -1 && corner) {
      resize_grab_x_ = mx - offset_width_;
      resize_grab_y_ = my - offset_height_;
    }
  }
  if (move_grab_x_ != -1) {
    offset_x_ = mx - move_grab_x_;
    offset_y_ = my - move_grab_y_;
    // The click is consumed so that controls under the map do not also react to it.
    input.left_down = 0;
    input.left_frames = 0;
  } else if (resize_grab_x_ != -1) {
    offset_width_ = mx - resize_grab_x_;
    offset_height_ = my - resize_grab_y_;
    input.left_down = 0;
    input.left_frames = 0;
    // The size is width_ + offset_width_, so the offset is clamped to keep it within
    // kMinWidth..kMaxWidth (and likewise for the height).
    if (width_ + offset_width_ < kMinWidth) {
      offset_width_ = kMinWidth - width_;
    } else if (width_ + offset_width_ > kMaxWidth) {
      offset_width_ = kMaxWidth - width_;
    }
    if (height_ + offset_height_ < kMinHeight) {
      offset_height_ = kMinHeight - height_;
    } else if (height_ + offset_height_ > kMaxHeight) {
      offset_height_ = kMaxHeight - height_;
    }
  }
}

// Takes top before left and draws four filled bars 2 pixels thick inside the rectangle: for l=10
// and w=100 the right bar spans x 108..110.
void DrawRectFrame(int32_t t, int32_t l, int32_t w, int32_t h, int red, int green, int blue) {
  const platform::Color c = platform::Rgb(red, green, blue);
  const int32_t r = l + w, b = t + h;
  platform::DrawRectangle(l, t, r, t + 2, c, true);
  platform::DrawRectangle(l, t, l + 2, b, c, true);
  platform::DrawRectangle(r - 2, t, r, b, c, true);
  platform::DrawRectangle(l, b - 2, r, b, c, true);
}

void MiniMap::DotPosition(const MiniMapView& view, const MiniMapView::Point& p, int32_t x,
                          int32_t y, int32_t w, int32_t h, float* px, float* py) {
  const float dx = p.x - view.own.x, dz = p.z - view.own.z;
  const float dist = std::sqrt(dx * dx + dz * dz);
  // Bearing of the other point seen from the own position. Adding own_angle + pi turns it into the
  // own character's frame. For dx=0, dz=-30, own_angle 0 and scale 1, a=0 and u=pi, so the dot
  // lands 10 pixels above the centre.
  const float a = std::atan2(-dx, -dz);
  const float u = view.own_angle + kPi - a;
  // A scale that is zero, negative or not finite falls back to 1, which also keeps the division
  // finite.
  const float s = view.scale > 0 && std::isfinite(view.scale) ? view.scale : 1.0f;
  *px = static_cast<float>(x + w / 2) + dist * std::sin(u) / s / 3;
  *py = static_cast<float>(y + h / 2) + dist * std::cos(u) / s / 3;
}

MiniMapView MiniMap::Gather() const {
  MiniMapView view;
  if (!accessor_) return view;
  if (const auto commands = accessor_->GetCommandManager()) {
    view.offline = commands->GetStatus() == CommandManager::kStatusClosed;
  }
  // Missing managers leave the view's defaults, so Draw still renders a frame and status text.
  if (const auto world = accessor_->GetWorldManager(); world && world->GetStage()) {
    view.scale = world->GetStage()->GetScale();
  }
  const auto players = accessor_->GetPlayerManager();
  if (!players) return view;
  view.login_count = static_cast<int32_t>(players->GetLoginPlayers().size());
  const int focus = players->GetCharacterManager()->GetFocusId();
  // The y coordinate is copied but DotPosition uses only x and z.
  for (const auto& [key, data] : players->GetCharacterDataMap()) {
    const MiniMapView::Point p{data->x, data->y, data->z};
    if (key == focus) {
      view.has_own = true;
      view.own = p;
      view.own_angle = data->angle;
    } else {
      view.others.push_back(p);
    }
  }
  return view;
}

void MiniMap::Draw() { Draw(Gather()); }

void MiniMap::Draw(const MiniMapView& view) {
  if (!visible_) return;
  const UIRect r = ScreenRect();
  const int32_t X = r.x, Y = r.y, W = r.width, H = r.height;

  // The frame images are drawn with additive blending, which is reset right after so that the
  // later shapes draw opaquely.
  platform::SetBlendMode(platform::BlendMode::kAdd, 255);
  DrawFrame(images_, kCorner, X, Y, W, H);
  platform::SetBlendMode(platform::BlendMode::kNone, 255);

  DrawRectFrame(Y + 12, X + 12, W - 24, H - 40, 133, 211, 192);

  if (view.has_own) {
    platform::DrawCircle(X + W / 2, Y + H / 2, 2, platform::Rgb(206, 52, 95), true);
    for (const auto& other : view.others) {
      float px = 0, py = 0;
      DotPosition(view, other, X, Y, W, H, &px, &py);
      // A dot far away (or at a position that is not finite) sits on the border.
      if (!std::isfinite(px)) px = static_cast<float>(X + 12);
      if (!std::isfinite(py)) py = static_cast<float>(Y + 12);
      px = std::clamp(px, static_cast<float>(X + 12), static_cast<float>(X + W - 12));
      py = std::clamp(py, static_cast<float>(Y + 12), static_cast<float>(Y + H - 12));
      platform::DrawCircle(static_cast<int>(px), static_cast<int>(py), 2,
                           platform::Rgb(23, 162, 175), true);
    }
  }

  const std::wstring text =
      view.offline ? std::wstring(L"オフライン")
                   : (boost::wformat(L"ログイン人数: %d") % view.login_count).str();
  const platform::Color box = view.offline ? platform::Rgb(255, 163, 167) : platform::Rgb(133, 211, 192);
  platform::DrawRectangle(X + 12, Y + H - 24, X + W - 12, Y + H - 6, box, true);
  // If the font handle is still -1, it is fetched again before the text is drawn.
  if (font_ == -1) font_ = GetSharedFont();
  platform::DrawText(X + 12, Y + H - 24, text, platform::Rgb(34, 34, 34), font_);
}
