// The name tip and the speech balloon over a player, drawn into a real window with skins whose
// pieces are flat colours of their own: where the tip aims and how it eases there, the tip and
// balloon rectangles, the tail at the anchor, the draw order, and nothing while the head point
// is off screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "client/ui/shared_font.h"
#include "client/ui/ui_base.h"
#include "client/world/balloon_content.h"
#include "client/world/name_tip.h"
#include "platform/color.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "platform/model/camera.h"
#include "tests/client/world/overlay_skins.h"
#include "tests/support/platform/window_fixture.h"

namespace worldtest {
namespace {

const glm::ivec3 kBackground(0, 0, 0);
const glm::ivec3 kContentColour(128, 255, 128);

// A balloon content: a widget of a fixed laid-out size that paints its rectangle.
class Swatch : public UIBase {
 public:
  Swatch(int32_t width, int32_t height) {
    rect_width_ = width;
    rect_height_ = height;
  }
  void Update() override {}
  void Draw() override {
    platform::DrawRectangle(left_, top_, left_ + rect_width_, top_ + rect_height_,
                            platform::Rgb(kContentColour.r, kContentColour.g, kContentColour.b), true);
  }
};

class SwatchContent : public BalloonContent {
 public:
  SwatchContent(int32_t width, int32_t height) : swatch_(width, height) {}
  bool Visit(const std::function<void(UIBase&)>& visit) override {
    visit(swatch_);
    return true;
  }
  Swatch& swatch() { return swatch_; }

 private:
  Swatch swatch_;
};

// The position record of a player whose head point (22 above it) the camera below sees left of
// the window's middle, so that the widest balloon fits.
const PlayerPosition kHead{-34, -22, 0, 0, 0};

class NameTipTest : public OverlayWindowTest {
 protected:
  void SetUp() override {
    OverlayWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    platform::SetCameraScreenSize(platform::testing::kWidth, platform::testing::kHeight);
    platform::SetCameraPerspective(1.0471976f);
    platform::SetCameraClipDistances(1.0f, 1000.0f);
    platform::SetCameraEyeAndTarget(glm::vec3(0, 0, -100), glm::vec3(0, 0, 0));
    const glm::vec3 head = platform::ConvertWorldToScreen(glm::vec3(-34, 0, 0));
    ax_ = static_cast<int32_t>(head.x);
    ay_ = static_cast<int32_t>(head.y - 16.0f);
  }
  static int NameWidth(const std::wstring& name) { return platform::GetTextWidth(name, GetSharedFont()); }
  // The tip's target for the name, over a balloon of content height `content_height` when
  // there is one: 44 pixels further left and content_height + 12 higher than without.
  NameTip::Rect Target(const std::wstring& name, bool balloon, int content_height) const {
    const int w = NameWidth(name);
    NameTip::Rect r{ax_ - w / 2 - 6, ay_ - 27, w + 12, 27};
    if (balloon) {
      r.left -= 44;
      r.top -= content_height + 12;
    }
    return r;
  }
  // Puts tip and anchor `offset` pixels off their targets (every field).
  void Place(NameTip& tip, const NameTip::Rect& target, int offset) const {
    tip.tip_ = {target.left + offset, target.top + offset, target.width + offset, target.height + offset};
    tip.anchor_x_ = ax_ + offset;
    tip.anchor_y_ = ay_ + offset;
  }
  static void Frame(NameTip& tip, const std::wstring& name, BalloonContent* balloon,
                    const PlayerPosition& position = kHead) {
    ASSERT_EQ(platform::Clear(), 0);
    tip.Draw(name, position, balloon);
  }

  int32_t ax_ = 0, ay_ = 0;
};

TEST_F(NameTipTest, TheTipAimsAtItsTargetAndEasesAQuarterOfTheWayStoppingThreePixelsShort) {
  struct Setting {
    const wchar_t* name;
    int content_width, content_height;  // 0 × 0: no balloon
  };
  const Setting settings[] = {
      {L"", 0, 0}, {L"Ann", 0, 0}, {L"Ann", 50, 30}, {L"", 200, 30}, {L"Ann", 50, 80}};
  struct Move {
    int from, to;  // offsets from the target before and after one frame
  };
  const Move moves[] = {{0, 0}, {3, 3}, {-3, -3}, {4, 3}, {-4, -3}, {7, 6}, {-8, -6}, {100, 75}, {-101, -76}};
  for (const Setting& setting : settings) {
    const bool balloon = setting.content_width > 0;
    const NameTip::Rect target = Target(setting.name, balloon, setting.content_height);
    for (const Move& move : moves) {
      SCOPED_TRACE(testing::Message() << "\"" << setting.name << "\" balloon " << setting.content_width
                                      << " x " << setting.content_height << ", from " << move.from);
      NameTip tip;
      SwatchContent content(setting.content_width, setting.content_height);
      Place(tip, target, move.from);
      Frame(tip, setting.name, balloon ? &content : nullptr);
      EXPECT_EQ(tip.anchor_x_, ax_ + move.to);
      EXPECT_EQ(tip.anchor_y_, ay_ + move.to);
      EXPECT_EQ(tip.tip_.left, target.left + move.to);
      EXPECT_EQ(tip.tip_.top, target.top + move.to);
      EXPECT_EQ(tip.tip_.width, target.width + move.to);
      EXPECT_EQ(tip.tip_.height, target.height + move.to);
    }
  }
  // An empty name gives a tip 12 wide and 27 high.
  EXPECT_EQ(Target(L"", false, 0).width, 12);
  EXPECT_EQ(Target(L"", false, 0).height, 27);
}

TEST_F(NameTipTest, TheTipFillsItsRectangleAndTheNameLiesOverIt) {
  // An empty name: 12 wide, so the right pieces cover the left ones; 27 high.
  NameTip empty;
  const NameTip::Rect e = Target(L"", false, 0);
  Place(empty, e, 0);
  Frame(empty, L"", nullptr);
  const glm::ivec3 t1 = kTipColours[1], t3 = kTipColours[3];
  EXPECT_EQ(At(e.left, e.top), t1);
  EXPECT_EQ(At(e.left + 11, e.top + 11), t1);
  EXPECT_EQ(At(e.left + 5, e.top + 13), t3);
  EXPECT_EQ(At(e.left + 11, e.top + 26), t3);
  EXPECT_EQ(At(e.left - 1, e.top + 5), kBackground);
  EXPECT_EQ(At(e.left + 12, e.top + 5), kBackground);
  EXPECT_EQ(At(e.left + 5, e.top - 1), kBackground);
  EXPECT_EQ(At(e.left + 5, e.top + 27), kBackground);

  NameTip named;
  const NameTip::Rect r = Target(L"Ann", false, 0);
  ASSERT_GT(r.width, 24);
  Place(named, r, 0);
  Frame(named, L"Ann", nullptr);
  EXPECT_EQ(At(r.left, r.top), kTipColours[0]);
  EXPECT_EQ(At(r.left + r.width - 1, r.top), kTipColours[1]);
  EXPECT_EQ(At(r.left, r.top + r.height - 1), kTipColours[2]);
  EXPECT_EQ(At(r.left + r.width - 1, r.top + r.height - 1), kTipColours[3]);
  EXPECT_EQ(At(r.left - 1, r.top), kBackground);
  EXPECT_EQ(At(r.left + r.width, r.top), kBackground);
  EXPECT_EQ(At(r.left, r.top + r.height), kBackground);
  // The white name, drawn after the tip, lies inside it (no piece of the tip is near white).
  const std::vector<uint8_t> pixels = platform::ReadScreenPixels(r.left, r.top, r.width, r.height);
  int white = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    if (pixels[i] > 200 && pixels[i + 1] > 200 && pixels[i + 2] > 200) ++white;
  }
  EXPECT_GT(white, 10);
}

TEST_F(NameTipTest, TheBalloonSurroundsItsContentWithItsTailAtTheAnchorUnderTheTip) {
  struct Case {
    int content_width, content_height;
    int width, height;  // of the balloon
  };
  const Case cases[] = {{50, 30, 104, 54}, {200, 30, 224, 54}, {80, 45, 104, 69}};
  const auto& p = kBalloonColours;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content_width << " x " << c.content_height);
    NameTip tip;
    SwatchContent content(c.content_width, c.content_height);
    Place(tip, Target(L"", true, c.content_height), 0);
    Frame(tip, L"", &content);
    platform::SaveScreenPng(OutputDir() + "/balloon_" + std::to_string(c.content_width) + ".png", 0, 0,
                            platform::testing::kWidth, platform::testing::kHeight);
    const int left = ax_ - 62, top = ay_ - c.height, right = left + c.width, bottom = ay_;
    // The corners and the edges just outside them.
    EXPECT_EQ(At(right - 1, top), p[2]);
    EXPECT_EQ(At(right, top), kBackground);
    EXPECT_EQ(At(right - 1, top - 1), kBackground);
    EXPECT_EQ(At(right - 1, bottom - 1), p[5]);
    EXPECT_EQ(At(right - 1, bottom), kBackground);
    EXPECT_EQ(At(left, bottom - 1), p[3]);
    EXPECT_EQ(At(left - 1, bottom - 1), kBackground);
    EXPECT_EQ(At(left, bottom), kBackground);
    // The tail under the anchor: its upper part above the bottom edge, its lower part below.
    EXPECT_EQ(At(ax_, bottom - 6), p[4]);
    EXPECT_EQ(At(ax_, bottom), p[7]);
    EXPECT_EQ(At(ax_ + 11, bottom + 23), p[7]);
    EXPECT_EQ(At(ax_, bottom + 24), kBackground);
    EXPECT_EQ(At(ax_ - 13, bottom + 2), kBackground);
    // The content is placed over the balloon and drawn after it.
    EXPECT_EQ(content.swatch().top_, ay_ - c.content_height - 12);
    EXPECT_EQ(content.swatch().left_, ax_ - 50);
    EXPECT_EQ(At(ax_ - 50 + c.content_width / 2, ay_ - 12 - c.content_height / 2), kContentColour);
    // The tip, drawn last, covers the balloon's top left piece where they meet.
    EXPECT_EQ(At(ax_ - 45, top + 6), kTipColours[3]);
    EXPECT_EQ(At(left + 2, top + 2), p[0]);
  }
}

TEST_F(NameTipTest, AHeadPointOutsideTheDepthRangeDrawsAndMovesNothing) {
  struct Case {
    const char* name;
    PlayerPosition position;
    bool drawn;
  };
  const Case cases[] = {
      {"in view", kHead, true},
      {"behind the camera", PlayerPosition{0, -22, -300, 0, 0}, false},
      {"beyond the far plane", PlayerPosition{0, -22, 5000, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NameTip tip;
    SwatchContent content(50, 30);
    tip.tip_ = {100, 60, 40, 27};
    tip.anchor_x_ = 120;
    tip.anchor_y_ = 90;
    Frame(tip, L"Ann", &content, c.position);
    const bool moved = tip.tip_.left != 100 || tip.anchor_x_ != 120 || tip.anchor_y_ != 90;
    EXPECT_EQ(moved, c.drawn);
    const std::vector<uint8_t> pixels =
        platform::ReadScreenPixels(0, 0, platform::testing::kWidth, platform::testing::kHeight);
    int painted = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) painted += pixels[i] | pixels[i + 1] | pixels[i + 2] ? 1 : 0;
    EXPECT_EQ(painted > 0, c.drawn) << painted;
  }
}

}  // namespace
}  // namespace worldtest
