// The own figure's physics on the generated stage, at scale 1 and at scale 20, driven frame by
// frame with hand-made input and a timer under the test's control. Every expectation is in
// stage units (positions divided by the scale), so both scales must give the same figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "tests/client/world/world_test_scene.h"

namespace worldtest {
namespace {

constexpr int kW = FieldPlayer::kKeyForward;
constexpr int kS = FieldPlayer::kKeyBack;
constexpr int kD = FieldPlayer::kKeyRight;
constexpr int kA = FieldPlayer::kKeyLeft;
constexpr int kSpace = FieldPlayer::kKeyJump;
constexpr float kDt = 0.016f;

class PhysicsTest : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Tree().empty());
    scene_ = std::make_unique<Scene>(GetParam());
    ASSERT_NE(scene_->player->GetModel().GetHandle(), -1);
  }
  void TearDown() override { Input::Reset(); }

  Scene& scene() { return *scene_; }
  FieldPlayer& player() { return *scene_->player; }
  float s() const { return scene_->s(); }
  bool OnGround() { return player().GetVerticalAcceleration() == 0.0f; }

  // Runs with W held until the figure moves at its full speed (it asks for run in the first
  // step and moves from the step after next).
  void StartRunning(const InputState& input = Keys({kW})) { scene().Steps(2, input); }

  std::unique_ptr<Scene> scene_;
};

TEST_P(PhysicsTest, RunsAtEightUnitsPerSecondAlongItsFacingAfterOneStandingStep) {
  scene().PlaceStanding({0, 0, -10}, kFaceSouth);
  const glm::vec3 start = scene().Position();
  scene().Step(Keys({kW}));
  EXPECT_EQ(player().GetCurrent().motion, player().GetRunMotion());  // asks for run at once
  scene().Step(Keys({kW}));
  EXPECT_EQ(scene().Position(), start);  // but the speed factor of a standing figure is 0
  const glm::vec3 moving = scene().Position();
  scene().Steps(30, Keys({kW}));
  const glm::vec3 travelled = scene().Position() - moving;
  EXPECT_NEAR(travelled.z, -30 * 8.0f * kDt, 1e-3f);  // south, 8 units a second
  EXPECT_NEAR(travelled.x, 0.0f, 1e-4f);
  EXPECT_NEAR(travelled.y, 0.0f, 1e-4f);
  EXPECT_TRUE(player().HasMoved());
  EXPECT_EQ(player().GetRunMotion(), player().GetCurrent().motion);

  // Released: it stops at once and stands.
  scene().Step();
  const glm::vec3 stopped = scene().Position();
  scene().Steps(3);
  EXPECT_EQ(scene().Position(), stopped);
  EXPECT_EQ(player().GetCurrent().motion, player().GetStandMotion());
  EXPECT_FALSE(player().HasMoved());
}

TEST_P(PhysicsTest, ForwardInputsAddUp) {
  struct Case {
    const char* name;
    InputState input;
    double stick_y;
    float speed;  // along the facing, stage units per second
  };
  const Case cases[] = {
      {"W", Keys({kW}), 0.0, 8.0f},
      {"S walks backwards", Keys({kS}), 0.0, -8.0f},
      {"W and S cancel", Keys({kW, kS}), 0.0, 0.0f},
      {"W and the stick forward", Keys({kW}), -1.0, 16.0f},
      {"the stick back", InputState(), 0.7, -8.0f},
  };
  scene().PlaceStanding({0, 0, -20}, kFaceSouth);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene().player->PlaceAt(scene().At(0, 0, -20), kFaceSouth);
    Input::axis_y = c.stick_y;
    StartRunning(c.input);
    const glm::vec3 before = scene().Position();
    scene().Steps(10, c.input);
    EXPECT_NEAR(scene().Position().z - before.z, -10 * c.speed * kDt, 1e-3f);
    Input::axis_y = 0.0;
    scene().Steps(2);  // stand again
  }
}

TEST_P(PhysicsTest, TurnsAtNinetyDegreesStandingAndOneEightyRunning) {
  struct Case {
    const char* name;
    InputState input;
    double stick_x;
    float degrees_per_second;  // + is the D direction
  };
  const Case cases[] = {
      {"D standing", Keys({kD}), 0.0, 90.0f},
      {"A standing", Keys({kA}), 0.0, -90.0f},
      {"D running", Keys({kD, kW}), 0.0, 180.0f},
      {"the stick half right", InputState(), 0.5, 45.0f},
      {"D and the stick fully right", Keys({kD}), 1.0, 180.0f},
  };
  scene().PlaceStanding({0, 0, -10}, kFaceSouth);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene().player->PlaceAt(scene().At(0, 0, -10), kFaceSouth);
    Input::axis_x = c.stick_x;
    scene().Steps(3, c.input);  // the turn rate (and for running the run motion) settles
    const float before = player().GetAngle();
    scene().Steps(20, c.input);
    EXPECT_NEAR(player().GetAngle() - before, 20 * c.degrees_per_second * kPi / 180.0f * kDt, 1e-4f);
    Input::axis_x = 0.0;
    scene().Steps(2);
  }
}

// The height and the time of a jump from a stand: in continuous time the peak is
// J² × T / 19.6 above the ground and the figure is back after 10 × T / 9.8 seconds. The step
// moves the position with the velocity of the step before, which adds (J / 5) × J × dt / 2 to
// the peak.
TEST_P(PhysicsTest, JumpRisesToItsHeightUnderGravityAndLands) {
  scene().PlaceStanding({0, 0, -10}, kFaceSouth);
  scene().Step(Keys({kSpace}));
  EXPECT_FLOAT_EQ(player().GetVerticalAcceleration(), -9.8f * s());
  EXPECT_NEAR(player().GetCurrent().velocity.y, player().GetJumpSpeed() * s(), 1e-3f * s());
  const float j = player().GetJumpSpeed(), t = player().GetJumpTime();
  float peak = 0.0f;
  int frames = 0;
  while (!OnGround() && frames < 1000) {
    scene().Step();
    ++frames;
    peak = std::max(peak, scene().Position().y);
    if (!OnGround()) {
      EXPECT_FLOAT_EQ(player().GetVerticalAcceleration(), -9.8f * s());
    }
  }
  ASSERT_TRUE(OnGround());
  EXPECT_NEAR(peak, j * j * t / 19.6f + j / 5 * j * kDt / 2, 0.005f);
  EXPECT_NEAR(frames * kDt, 10.0f * t / 9.8f, 2 * kDt);
  EXPECT_NEAR(scene().Position().y, 0.0f, 1e-4f);  // lands on the ground
  EXPECT_NEAR(scene().Position().z, -10.0f, 1e-4f);
}

TEST_P(PhysicsTest, AirSpeedIsCappedByTheMotionItJumpedWith) {
  // From a stand: the keys steer by 5 units a step, up to 1 unit a second.
  scene().PlaceStanding({0, 0, -10}, kFaceSouth);
  scene().Step(Keys({kSpace}));
  scene().Steps(5, Keys({kW}));
  const glm::vec3 v = player().GetCurrent().velocity / s();
  EXPECT_NEAR(glm::length(glm::vec2(v.x, v.z)), 1.0f, 1e-4f);
  while (!OnGround()) scene().Step(Keys({kW}));

  // Running: up to 8 units a second.
  scene().player->PlaceAt(scene().At(0, 0, -10), kFaceSouth);
  StartRunning();
  scene().Step(Keys({kW, kSpace}));
  ASSERT_FALSE(OnGround());
  scene().Steps(5, Keys({kW}));
  const glm::vec3 w = player().GetCurrent().velocity / s();
  EXPECT_NEAR(glm::length(glm::vec2(w.x, w.z)), 8.0f, 1e-3f);
  EXPECT_LT(w.z, 0.0f);
}

TEST_P(PhysicsTest, GlidingKeepsGravityWithinItsBounds) {
  struct Case {
    const char* name;
    int mouse_move;  // pixels, after take-off; up is negative
    float gravity;   // where it ends, × s
  };
  const Case cases[] = {{"mouse up: gentler", -40, -6.5f}, {"mouse down: steeper", 40, -11.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene().player->PlaceAt(scene().At(0, 0, -10), kFaceSouth);
    scene().Steps(3);
    Input::mouse_y = 300;
    scene().Step(Keys({kSpace}));
    ASSERT_FALSE(OnGround());
    Input::mouse_y = 300 + c.mouse_move;
    Input::prev_left_down = 1;
    InputState hold;
    hold.left_down = 1;
    hold.left_frames = 2;
    float extreme = player().GetVerticalAcceleration();
    for (int i = 0; i < 40 && !OnGround(); ++i) {
      scene().Step(hold);
      if (OnGround()) break;
      const float a = player().GetVerticalAcceleration() / s();
      EXPECT_GE(a, -11.0f - 1e-4f);
      EXPECT_LE(a, -6.5f + 1e-4f);
      extreme = a;
    }
    EXPECT_NEAR(extreme, c.gravity, 1e-4f);
    Input::prev_left_down = 0;
    while (!OnGround()) scene().Step();
  }
}

TEST_P(PhysicsTest, HalfUnitStepsAreClimbedAndStepsAboveSixTenthsBlockAtAnyFrameTime) {
  // The 0.5 stairs (x -28 ... -20) lead up to the terrace (2 units, from z 30 on); the first
  // riser of the 0.7 stairs (x -16 ... -8) stands at z 24. A riser is climbed however little
  // the figure travels in a frame: at 16 ms it runs 0.128 units a frame, far less than the 0.5
  // rise; at the longest frame (40 ms) with W and the stick 0.64 units.
  struct Case {
    const char* name;
    float x;
    int ms;
    double stick_y;
    int frames;
    float y;  // where the run ends
    float z_min, z_max;
  };
  const Case cases[] = {
      {"0.5 stairs at 16 ms", -24, 16, 0.0, 120, 2.0f, 30.0f, 42.0f},
      {"0.7 stairs at 16 ms", -12, 16, 0.0, 120, 0.0f, 23.0f, 24.0f},
      {"0.5 stairs at 40 ms, double speed", -24, Timer::kMaxStepMs, -1.0, 30, 2.0f, 30.0f, 42.0f},
      {"0.7 stairs at 40 ms, double speed", -12, Timer::kMaxStepMs, -1.0, 30, 0.0f, 23.0f, 24.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene().player->PlaceAt(scene().At(c.x, 0, 20), kFaceNorth);
    Input::axis_y = c.stick_y;
    scene().Steps(2, Keys({kW}), c.ms);
    float previous_y = 0.0f;
    for (int i = 0; i < c.frames; ++i) {
      scene().Step(Keys({kW}), c.ms);
      EXPECT_TRUE(OnGround());
      const float y = scene().Position().y;
      EXPECT_GE(y, previous_y - 1e-4f);  // up tread by tread, never down
      EXPECT_LE(y, 2.0f + 1e-4f);
      // Every height it stands at is a tread's.
      EXPECT_NEAR(std::round(y * 2.0f) / 2.0f, y, 1e-4f);
      previous_y = y;
    }
    EXPECT_NEAR(scene().Position().y, c.y, 1e-4f);
    EXPECT_GT(scene().Position().z, c.z_min);
    EXPECT_LT(scene().Position().z, c.z_max);
    Input::axis_y = 0.0;
    scene().Steps(2);
  }
}

TEST_P(PhysicsTest, AJumpLandsOnTheHalfUnitStep) {
  scene().PlaceStanding({-24, 0, 21}, kFaceNorth);
  StartRunning();
  scene().Step(Keys({kW, kSpace}));
  for (int i = 0; i < 200 && !OnGround(); ++i) scene().Step(Keys({kW}));
  ASSERT_TRUE(OnGround());
  // Running on at 8 units a second, it lands on a tread of the 0.5 stairs.
  const float y = scene().Position().y;
  EXPECT_NEAR(std::round(y * 2.0f) / 2.0f, y, 1e-4f);
  EXPECT_GE(y, 0.5f);
}

TEST_P(PhysicsTest, RampsOfThirtyDegreesAreWalkedUpAndRampsOfSixtyAreNot) {
  scene().PlaceStanding({0, 0, 22}, kFaceNorth);
  StartRunning();
  float previous_y = 0.0f;
  for (int i = 0; i < 120; ++i) {
    scene().Step(Keys({kW}));
    EXPECT_GE(scene().Position().y, previous_y - 1e-4f);  // never drops on the way up
    previous_y = scene().Position().y;
  }
  EXPECT_NEAR(scene().Position().y, 2.0f, 1e-3f);  // on the terrace
  EXPECT_GT(scene().Position().z, 30.0f);

  // The 60-degree ramp: the wall test slides the figure a little way up its foot (it starts at
  // z 28.85), and there it sticks, far below the terrace.
  scene().player->PlaceAt(scene().At(12, 0, 24), kFaceNorth);
  StartRunning();
  scene().Steps(120, Keys({kW}));
  const glm::vec3 stuck = scene().Position();
  EXPECT_LT(stuck.y, 1.0f);
  EXPECT_GT(stuck.z, 27.5f);
  EXPECT_LT(stuck.z, 29.5f);
  scene().Steps(60, Keys({kW}));
  EXPECT_NEAR(glm::length(scene().Position() - stuck), 0.0f, 0.05f);
  EXPECT_TRUE(OnGround());
}

TEST_P(PhysicsTest, WallsStopTheFigureAndASlantedRunSlidesAlong) {
  // The free-standing wall: x -40 ... -20, z 0 ... 1, 3 units high.
  scene().PlaceStanding({-30, 0, -5}, kFaceNorth);
  StartRunning();
  scene().Steps(90, Keys({kW}));
  EXPECT_LT(scene().Position().z, 0.0f);
  EXPECT_GT(scene().Position().z, -1.0f);
  EXPECT_NEAR(scene().Position().x, -30.0f, 1e-3f);

  // North-east at 45 degrees: stopped in z, still going east.
  scene().player->PlaceAt(scene().At(-30, 0, -5), kFaceNorth + kPi / 4);
  StartRunning();
  scene().Steps(90, Keys({kW}));
  const glm::vec3 p = scene().Position();
  EXPECT_LT(p.z, 0.0f);
  EXPECT_GT(p.x, -30.0f + 3.0f);
  EXPECT_NEAR(p.y, 0.0f, 1e-4f);
}

TEST_P(PhysicsTest, TheCeilingStopsAJumpAndTheHeadBouncesOff) {
  // The arcade: its roof's underside is 2.5 units above the ground; the figure is 1.6 high.
  scene().PlaceStanding({50, 0, 20}, kFaceSouth);
  scene().Step(Keys({kSpace}));
  float peak = 0.0f;
  bool bounced = false;
  for (int i = 0; i < 200 && !OnGround(); ++i) {
    const float rising = player().GetCurrent().velocity.y;
    scene().Step();
    peak = std::max(peak, scene().Position().y);
    if (rising > 0.0f && player().GetCurrent().velocity.y < 0.0f && !bounced) {
      bounced = true;
      EXPECT_NEAR(player().GetCurrent().velocity.y, -player().GetPrevious().velocity.y, 1e-3f * s());
    }
  }
  EXPECT_TRUE(bounced);
  EXPECT_NEAR(peak, 2.5f - player().GetHeight(), 1e-3f);
  EXPECT_TRUE(OnGround());
  EXPECT_NEAR(scene().Position().y, 0.0f, 1e-4f);
}

TEST_P(PhysicsTest, RunningOffTheLedgeFallsAndLandsOnTheTerrace) {
  // The ledge stands 3 units above the terrace (top 5 against 2).
  scene().PlaceStanding({-20, 5, 44}, kFaceSouth);
  EXPECT_TRUE(OnGround());
  StartRunning();
  bool fell = false;
  for (int i = 0; i < 120; ++i) {
    scene().Step(Keys({kW}));
    if (!OnGround()) {
      fell = true;
      EXPECT_LT(scene().Position().z, 42.0f + 0.2f);
    }
    if (fell && OnGround()) break;
  }
  EXPECT_TRUE(fell);
  EXPECT_TRUE(OnGround());
  EXPECT_NEAR(scene().Position().y, 2.0f, 1e-4f);
}

TEST_P(PhysicsTest, APitWithNoFloorBelowBlocksTheWay) {
  // The pit (x 40 ... 50, z -20 ... -10) has nothing under it.
  scene().PlaceStanding({45, 0, -5}, kFaceSouth);
  StartRunning();
  scene().Steps(90, Keys({kW}));
  EXPECT_GT(scene().Position().z, -10.0f - 8.0f * kDt);
  EXPECT_LT(scene().Position().z, -9.0f);
  EXPECT_NEAR(scene().Position().y, 0.0f, 1e-4f);
  EXPECT_TRUE(OnGround());
}

TEST_P(PhysicsTest, FallingBelowMinHeightPutsTheFigureAtTheNearestStartPoint) {
  // Over the pit the figure stands on nothing; a jump takes it down past min_height.
  scene().PlaceStanding({45, 0, -15}, kFaceSouth);
  scene().Step(Keys({kSpace}));
  const float min_height = scene().stage->GetMinHeight();
  int below = -1;
  for (int i = 0; i < 1000; ++i) {
    scene().Step();
    if (player().GetPosition().y < min_height) {
      below = i;
      break;
    }
  }
  ASSERT_GE(below, 0);
  // The guard looks at the state before the step: the next step still falls ...
  scene().Step();
  EXPECT_LT(player().GetPosition().y, min_height);
  // ... and the one after starts at the nearest start point, on its floor.
  scene().Step();
  const auto& points = scene().stage->GetStartPoints();
  glm::vec3 nearest = points[0];
  for (const auto& p : points) {
    const glm::vec3 from = glm::vec3(45, 0, -15) * s();
    if (glm::length(p - from) < glm::length(nearest - from)) nearest = p;
  }
  EXPECT_FLOAT_EQ(player().GetPosition().x, nearest.x);
  EXPECT_FLOAT_EQ(player().GetPosition().z, nearest.z);
  EXPECT_NEAR(player().GetPosition().y, 0.0f, 1e-4f * s());
  EXPECT_TRUE(OnGround());
  EXPECT_EQ(scene().data->x, nearest.x);
}

TEST_P(PhysicsTest, APositionThatIsNoNumberCountsAsFallenAndStartsAtPointZero) {
  scene().PlaceStanding({0, 0, -10}, kFaceSouth);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  scene().player->PlaceAt(glm::vec3(nan, 0.0f, nan), kFaceSouth);
  scene().Step(Keys({kW}));
  scene().Step(Keys({kW}));
  const glm::vec3 point0 = scene().stage->GetStartPoints()[0];
  EXPECT_FLOAT_EQ(player().GetPosition().x, point0.x);
  EXPECT_FLOAT_EQ(player().GetPosition().z, point0.z);
  // The data never took the position that was no number.
  EXPECT_TRUE(std::isfinite(scene().data->x));
  EXPECT_TRUE(std::isfinite(scene().data->z));
}

TEST_P(PhysicsTest, AStallOfTheWindowStepsOnlyTheLongestFrame) {
  scene().PlaceStanding({0, 0, -10}, kFaceSouth);
  StartRunning();
  const glm::vec3 before = scene().Position();
  scene().Step(Keys({kW}), 5000);  // five seconds without a frame
  EXPECT_NEAR(before.z - scene().Position().z, 8.0f * Timer::kMaxStepMs / 1000.0f, 1e-4f);

  // A jump over a five-second stall does not drop through the floor.
  scene().Step(Keys({kSpace}));
  for (int i = 0; i < 100 && !OnGround(); ++i) scene().Step(InputState(), 5000);
  EXPECT_TRUE(OnGround());
  EXPECT_NEAR(scene().Position().y, 0.0f, 1e-4f);
}

// Low rises, lower than the wall test reaches: a box of 0.5 is a step and is climbed; a wedge
// of 60 degrees up to the same height is a ramp too steep to walk, though no frame of a run
// rises by more than 0.6.
using LowRiseTest = PhysicsTest;

TEST_P(LowRiseTest, ABoxIsSteppedUpAndASteepWedgeOfTheSameHeightBlocks) {
  struct Case {
    const char* name;
    float x;
    bool climbs;
  };
  const Case cases[] = {{"the box", (kStepBoxX0 + kStepBoxX1) / 2, true},
                        {"the 60-degree wedge", (kSteepWedgeX0 + kSteepWedgeX1) / 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene().player->PlaceAt(scene().At(c.x, 0, kLowFrontZ - 5), kFaceNorth);
    StartRunning();
    scene().Steps(90, Keys({kW}));  // 11.5 units at 16 ms a frame
    EXPECT_TRUE(OnGround());
    if (c.climbs) {
      EXPECT_NEAR(scene().Position().y, kLowRise, 1e-4f);
      EXPECT_GT(scene().Position().z, kLowFrontZ + 5);
    } else {
      EXPECT_LT(scene().Position().y, kLowRise - 0.1f);
      EXPECT_LT(scene().Position().z, kLowFrontZ);
    }
    scene().Steps(2);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, LowRiseTest, ::testing::Values(kStepStage, kStepStageLarge),
                         [](const auto& info) { return info.index == 0 ? "Scale1" : "Scale20"; });

INSTANTIATE_TEST_SUITE_P(Scales, PhysicsTest, ::testing::Values(kSmallStage, kStage),
                         [](const auto& info) { return info.index == 0 ? "Scale1" : "Scale20"; });

}  // namespace
}  // namespace worldtest
