// The mini map in a real window: dragging it by its body and resizing it by its corner grip
// within 132 ... 800, the click it takes from the camera, where the other characters' dots go
// for a stage scale, and the status line, compared with the same words drawn by hand.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "client/manager_accessor.h"
#include "client/ui/shared_font.h"
#include "client/world/camera.h"
#include "client/world/character_manager.h"
#include "client/world/mini_map.h"
#include "client/world/player_manager.h"
#include "client/world/world_manager.h"
#include "platform/color.h"
#include "platform/draw2d.h"
#include "platform/font.h"
#include "network/serializer.h"
#include "tests/client/world/overlay_skins.h"
#include "tests/client/world/world_test_scene.h"
#include "tests/support/platform/window_fixture.h"

namespace worldtest {
namespace {

// The colour read back at the map's centre, where the own character's dot is drawn.
const glm::ivec3 kOwnDot(206, 52, 95);

// An account update (command 11) of a player with a model, logged in or not.
std::string Announce(uint32_t id, bool login, const std::string& name) {
  using network::serializer::Serialize;
  // Each key is serialized before its value, and the login flag goes as a single byte, 1 or 0, so
  // ApplyUpdate can tell the logged-in players from the others.
  return Serialize(id, uint32_t{1}) + Serialize(uint16_t{2}, static_cast<uint8_t>(login ? 1 : 0)) +
         Serialize(uint16_t{163}, name) + Serialize(uint16_t{165}, std::string("char:x"));
}
// The colour of the other characters' dots; the distance test checks that each dot reaches 2
// pixels from its centre but not 3.
const glm::ivec3 kOtherDot(23, 162, 175);

class MiniMapTest : public OverlayWindowTest {
 protected:
  void SetUp() override {
    OverlayWindowTest::SetUp();
    // Without a usable window the test is skipped or has already failed, so no map is made.
    if (IsSkipped() || HasFatalFailure()) return;
    // Input's mouse fields are static and shared by every test, so they start cleared and are
    // cleared again in TearDown.
    Input::Reset();
    map_ = MakeMap(nullptr);
  }
  void TearDown() override {
    Input::Reset();
    platform::SetMouseCursorVisible(true);
  }

  // A mini map placed as the world screen places it: 132 x 148, 12 from the top, its right
  // edge 12 from the screen's.
  static std::unique_ptr<MiniMap> MakeMap(std::shared_ptr<ManagerAccessor> accessor) {
    auto map = std::make_unique<MiniMap>(std::move(accessor));
    map->width_ = 132;
    map->height_ = 148;
    map->top_ = 12;
    // 144 is the width of 132 plus the margin of 12, which leaves the right edge 12 pixels from
    // the screen's.
    map->left_ = platform::testing::kWidth - 144;
    // Mouse calls this after every Update as well, so ScreenRect is always read from a map that
    // has been placed.
    map->UpdatePosition();
    return map;
  }
  UIRect Rect() const { return map_->ScreenRect(); }
  // One frame of the left button at (x, y): `down` held, `fresh` pressed in this frame.
  InputState Mouse(int x, int y, bool down, bool fresh) {
    Input::mouse_x = x;
    Input::mouse_y = y;
    // The previous frame held the button only on a continued hold: a fresh press gives 0, a later
    // held frame 1.
    Input::prev_left_down = down && !fresh ? 1 : 0;
    InputState input;
    input.left_down = down ? 1 : 0;
    // Frames held so far: 1 on the press, 2 on any later held frame, 0 once released.
    input.left_frames = down ? (fresh ? 1 : 2) : 0;
    // The map may take the button out of this record, and the returned copy lets callers see
    // whether it did.
    map_->Update(input);
    map_->UpdatePosition();
    return input;
  }

  std::unique_ptr<MiniMap> map_;
};

TEST_F(MiniMapTest, ItMovesByItsBodyAndResizesByItsCornerWithinItsLimits) {
  struct Step {
    int x, y;  // from the map's first top left corner
    bool down, fresh;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    UIRect moved;  // offsets from the first rectangle (x, y), and the new size
    bool taken;    // the last frame's button was taken from the record
  };
  const int W = 132, H = 148;
  // A grip drag adds the mouse's travel to the size, so going from (W-5, H-5) to (W+45, H+55)
  // grows the map by 50 x 60. Each side is then held within 132 ... 800, so a travel of -200 gives
  // 132 x 132, not 132 x 148.
  const Case cases[] = {
      {"a drag of the body moves it, off the screen too",
       {{30, 30, true, true}, {-170, 130, true, false}}, {-200, 100, W, H}, true},
      {"the corner grip resizes", {{W - 5, H - 5, true, true}, {W + 45, H + 55, true, false}},
       {0, 0, W + 50, H + 60}, true},
      {"the grip's outer corner belongs to it", {{W, H, true, true}, {W + 10, H + 10, true, false}},
       {0, 0, W + 10, H + 10}, true},
      {"the grip's inner corner, 18 from the map's, belongs to it",
       {{W - 18, H - 18, true, true}, {W - 8, H - 8, true, false}}, {0, 0, W + 10, H + 10}, true},
      {"just left of the grip the body moves", {{W - 19, H - 5, true, true}, {W - 9, H - 5, true, false}},
       {10, 0, W, H}, true},
      {"resizing stops at 132", {{W - 5, H - 5, true, true}, {W - 205, H - 205, true, false}},
       {0, 0, 132, 132}, true},
      {"resizing stops at 800", {{W - 5, H - 5, true, true}, {W + 2000, H + 2000, true, false}},
       {0, 0, 800, 800}, true},
      {"a press outside starts nothing, even once the mouse is inside",
       {{-5, 30, true, true}, {30, 30, true, false}}, {0, 0, W, H}, false},
      {"after the release the mouse moves alone",
       {{30, 30, true, true}, {40, 40, true, false}, {40, 40, false, false}, {100, 100, false, false}},
       {10, 10, W, H}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh map per case, so no move or resize carries over into the next case.
    map_ = MakeMap(nullptr);
    const UIRect start = Rect();
    InputState last;
    // Every step is measured from the first corner, not the moved one: a body press at (30, 30)
    // followed by (-170, 130) moves the map by (-200, 100).
    for (const Step& step : c.steps) last = Mouse(start.x + step.x, start.y + step.y, step.down, step.fresh);
    EXPECT_EQ(Rect(), (UIRect{start.x + c.moved.x, start.y + c.moved.y, c.moved.width, c.moved.height}));
    // A release frame has both fields at zero anyway, so the button counts as taken only when the
    // last step still held it and the map cleared both fields.
    const bool taken = last.left_down == 0 && last.left_frames == 0 && c.steps.back().down;
    EXPECT_EQ(taken, c.taken);
  }
}

TEST_F(MiniMapTest, TheClickThatDragsItNeverReachesTheCamera) {
  ASSERT_FALSE(Tree().empty());
  SendFocusEvent(true);
  // Camera control is only tested in an active window, so the focus event has to have taken
  // effect.
  ASSERT_TRUE(platform::IsWindowActive());
  Scene scene(kSmallStage);
  scene.PlaceStanding({0, 0, -10}, kFaceSouth);
  WorldManager world(nullptr, kSmallStage);
  auto manager = std::make_shared<CharacterManager>();
  manager->Add(0, scene.player);
  manager->SetFocusId(0);
  world.AttachCharacters(manager);
  Camera& camera = world.GetCamera();
  // The world screen's order: the mini map, then the camera, with one record.
  auto frame = [&](int x, int y, bool fresh) {
    InputState input = Mouse(x, y, true, fresh);
    camera.Control(input);
  };
  const UIRect r = Rect();
  const float yaw = camera.GetCurrentView().yaw;
  frame(r.x + 30, r.y + 30, true);
  frame(r.x + 130, r.y + 60, false);
  EXPECT_FALSE(camera.GetCurrentView().manual);
  EXPECT_EQ(camera.GetCurrentView().yaw, yaw);
  EXPECT_EQ(Rect().x, r.x + 100);  // the map moved instead
  // A release, so that the next frame is a fresh press.
  Mouse(0, 0, false, false);

  // The same press beside the map starts a camera drag.
  frame(r.x - 40, r.y + 30, true);
  EXPECT_TRUE(camera.GetCurrentView().manual);
  SendFocusEvent(false);
}

TEST_F(MiniMapTest, OtherCharactersSitByDistanceAndDirectionWithTheFacingUp) {
  struct Case {
    const char* name;
    float scale, own_angle;
    MiniMapView::Point other;  // relative to the own character
    int dx, dy;                // pixels from the centre
  };
  const float pi = 3.1415927f;
  const Case cases[] = {
      {"ahead, at scale 20: one pixel per 60 units", 20.0f, 0.0f, {0, 0, -600}, 0, -10},
      {"behind", 20.0f, 0.0f, {0, 0, 600}, 0, 10},
      {"to the side (+x, facing -z)", 20.0f, 0.0f, {600, 0, 0}, -10, 0},
      {"height makes no difference", 20.0f, 0.0f, {0, 900, -600}, 0, -10},
      {"ahead, at scale 1: one pixel per 3 units", 1.0f, 0.0f, {0, 0, -30}, 0, -10},
      {"ahead of a figure facing -x", 20.0f, pi / 2, {-600, 0, 0}, 0, -10},
      {"at the own position: on the own dot", 20.0f, 0.0f, {0, 0, 0}, 0, 0},
      {"far ahead, a little to the right: on the frame's top", 20.0f, 0.0f, {-630, 0, -60000}, 10, 12 - 74},
      {"far to the side, a little ahead: on the frame's left", 20.0f, 0.0f, {60000, 0, -630}, 12 - 66, -11},
      {"far away ahead and to the right: in the frame's corner", 20.0f, 0.0f, {-6000, 0, -60000}, 66 - 12, 12 - 74},
  };
  const MiniMapView::Point own{1000, 40, -2000};
  const UIRect r = Rect();
  // The map's centre: 66 right and 74 down from its corner for 132 x 148.
  const int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MiniMapView view;
    view.has_own = true;
    view.own = own;
    view.own_angle = c.own_angle;
    view.scale = c.scale;
    // The other character is given in world coordinates, as the own position plus the case's
    // offset.
    view.others = {{own.x + c.other.x, own.y + c.other.y, own.z + c.other.z}};
    // Each case starts on a cleared screen, so no dot from an earlier case is counted.
    ASSERT_EQ(platform::Clear(), 0);
    map_->Draw(view);
    // Units per pixel are 3 times the scale, so -600 on z at scale 20 lands 10 pixels up. A far
    // dot is held 12 pixels inside the frame on each axis by itself: -60000 ahead is held at 12 -
    // 74 while its dx stays 10. The expected pixels fit rounding down, with 10.5 giving 10 and
    // -10.5 giving -11.
    const int x = cx + c.dx, y = cy + c.dy;
    EXPECT_EQ(At(x, y), kOtherDot);
    // A dot of radius 2, centred there.
    EXPECT_EQ(At(x - 2, y), kOtherDot);
    EXPECT_EQ(At(x + 2, y), kOtherDot);
    EXPECT_EQ(At(x, y - 2), kOtherDot);
    EXPECT_EQ(At(x, y + 2), kOtherDot);
    EXPECT_NE(At(x - 3, y), kOtherDot);
    EXPECT_NE(At(x + 3, y), kOtherDot);
    EXPECT_NE(At(x, y - 3), kOtherDot);
    EXPECT_NE(At(x, y + 3), kOtherDot);
    // The own dot stays at the centre unless the other dot sits on it.
    if (c.dx != 0 || c.dy != 0) EXPECT_EQ(At(cx, cy), kOwnDot);
  }
  platform::SaveScreenPng(OutputDir() + "/mini_map_corner_dot.png", 0, 0, platform::testing::kWidth,
                          platform::testing::kHeight);
}

TEST_F(MiniMapTest, TheStatusLineCountsTheLoggedInUsersOrSaysOffline) {
  struct Case {
    bool offline;
    int count;
    std::wstring text;
    glm::ivec3 box;
  };
  const glm::ivec3 online(133, 211, 192), offline(255, 163, 167);
  const Case cases[] = {
      {false, 0, L"ログイン人数: 0", online},
      {false, 3, L"ログイン人数: 3", online},
      {false, 12, L"ログイン人数: 12", online},
      {true, 0, L"オフライン", offline},
      {true, 3, L"オフライン", offline},
  };
  const UIRect r = Rect();
  const int X = r.x, Y = r.y, W = r.width, H = r.height;
  // The status box spans X + 12 ... X + W - 12 and Y + H - 24 ... Y + H - 6, which is 108 x 18 for
  // the 132-wide map.
  const int width = W - 24, height = 18;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offline << " " << c.count);
    MiniMapView view;
    view.offline = c.offline;
    view.login_count = c.count;
    ASSERT_EQ(platform::Clear(), 0);
    map_->Draw(view);
    // Read before the screen is cleared for the drawing by hand.
    const std::vector<uint8_t> drawn = platform::ReadScreenPixels(X + 12, Y + H - 24, width, height);
    // A pixel near the box's lower right corner, where no text is drawn, shows the box colour
    // alone.
    EXPECT_EQ(At(X + W - 14, Y + H - 8), c.box);
    // The same words on the same box, drawn by hand.
    ASSERT_EQ(platform::Clear(), 0);
    platform::DrawRectangle(X + 12, Y + H - 24, X + W - 12, Y + H - 6,
                            platform::Rgb(c.box.r, c.box.g, c.box.b), true);
    platform::DrawText(X + 12, Y + H - 24, c.text, platform::Rgb(34, 34, 34), GetSharedFont());
    const std::vector<uint8_t> expected = platform::ReadScreenPixels(X + 12, Y + H - 24, width, height);
    // The two readbacks are compared byte for byte, so any difference in the font, colour or
    // position fails.
    EXPECT_TRUE(drawn == expected) << "the status line does not read as expected";
  }
}

TEST_F(MiniMapTest, TheViewComesFromThePlayersAndTheirCharacters) {
  ASSERT_FALSE(Tree().empty());
  auto accessor = std::make_shared<ManagerAccessor>();
  auto players = std::make_shared<PlayerManager>(accessor);
  accessor->SetPlayerManager(players);
  const auto map = MakeMap(accessor);
  // Before any login data the count is 0 and only the own character is there.
  players->CreateMyCharacter(L"");
  players->GetCharacterManager()->SetFocusId(0);
  MiniMapView view = map->Gather();
  EXPECT_EQ(view.login_count, 0);
  EXPECT_TRUE(view.has_own);
  EXPECT_TRUE(view.others.empty());
  EXPECT_FALSE(view.offline);

  players->ApplyUpdate(Announce(5, true, "eve"));
  players->ApplyUpdate(Announce(3, true, "dan"));
  // Player 4 is logged out, so it is neither counted nor listed among the others.
  players->ApplyUpdate(Announce(4, false, "off"));
  auto& data = players->GetCharacterDataMap();
  data.at(0)->x = 1.0f;
  data.at(0)->z = 2.0f;
  data.at(0)->angle = 0.5f;
  data.at(3)->x = 30.0f;
  data.at(5)->z = 50.0f;
  view = map->Gather();
  EXPECT_EQ(view.login_count, 2);
  EXPECT_EQ(view.own.x, 1.0f);
  EXPECT_EQ(view.own.z, 2.0f);
  EXPECT_EQ(view.own_angle, 0.5f);
  ASSERT_EQ(view.others.size(), 2u);
  // Player 3 comes before 5 although 5 was announced first.
  EXPECT_EQ(view.others[0].x, 30.0f);  // ascending id
  EXPECT_EQ(view.others[1].z, 50.0f);
}

}  // namespace
}  // namespace worldtest
