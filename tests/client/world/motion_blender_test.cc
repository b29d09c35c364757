// Cross-fades between the motions of a real model: weights, the end of a fade, phase keeping,
// wrapping, a motion of a single key frame, and the failures of a released model.
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/world/model_loader.h"
#include "client/world/motion_blender.h"
#include "platform/model/model_kit.h"
#include "tests/client/world/world_test_tree.h"

namespace worldtest {
namespace {

class MotionBlenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Tree().empty());
    model_ = ModelLoader::Instance().LoadByName(kOneFrame, false, ModelRole::kCharacter);
    handle_ = model_.GetHandle();
    ASSERT_NE(handle_, -1);
    stand_ = platform::FindMotion(handle_, L"stand");
    walk_ = platform::FindMotion(handle_, L"walk");
    run_ = platform::FindMotion(handle_, L"run");
    pose_ = platform::FindMotion(handle_, L"pose");
    ASSERT_NE(stand_, -1);
    ASSERT_NE(walk_, -1);
    ASSERT_NE(run_, -1);
    ASSERT_NE(pose_, -1);
  }
  float Rate(int attach) const { return platform::GetAttachedMotionRate(handle_, attach); }
  float Time(int attach) const { return platform::GetAttachedMotionTime(handle_, attach); }
  float Length(int attach) const { return platform::GetAttachedMotionLength(handle_, attach); }

  ModelHandle model_;
  int handle_ = -1;
  int stand_ = -1, walk_ = -1, run_ = -1, pose_ = -1;
};

TEST_F(MotionBlenderTest, AFadeMovesTheWeightOverAndThenDropsTheOldMotion) {
  MotionBlender blender(handle_);
  blender.Play(stand_, false, 200);
  const int stand = blender.GetCurrentAttachIndex();
  ASSERT_NE(stand, -1);
  EXPECT_EQ(blender.GetPreviousAttachIndex(), -1);
  EXPECT_FLOAT_EQ(Rate(stand), 0.0f);  // nothing to fade from: r = 1 applies to no one
  blender.Update(300);                 // the first fade ends
  EXPECT_FLOAT_EQ(Rate(stand), 1.0f);

  blender.Play(walk_, false, 200);
  const int walk = blender.GetCurrentAttachIndex();
  EXPECT_EQ(blender.GetPreviousAttachIndex(), stand);
  EXPECT_FLOAT_EQ(Rate(stand), 1.0f);
  EXPECT_FLOAT_EQ(Rate(walk), 0.0f);
  EXPECT_FLOAT_EQ(Time(walk), 0.0f);
  const float stand_time = Time(stand);

  blender.Update(100);  // halfway
  EXPECT_FLOAT_EQ(Rate(stand), 0.5f);
  EXPECT_FLOAT_EQ(Rate(walk), 0.5f);
  EXPECT_FLOAT_EQ(Time(walk), 3.0f);        // 100 ms = 3 frames
  EXPECT_FLOAT_EQ(Time(stand), stand_time);  // not kept in phase: the old motion holds

  blender.Update(100);  // the counter reaches 0: still fading
  EXPECT_EQ(blender.GetPreviousAttachIndex(), stand);
  blender.Update(16);  // below 0: the old motion goes
  EXPECT_EQ(blender.GetPreviousAttachIndex(), -1);
  EXPECT_FLOAT_EQ(Rate(walk), 1.0f);
  EXPECT_EQ(platform::GetAttachedMotionTime(handle_, stand), -1.0f);  // detached
}

TEST_F(MotionBlenderTest, KeptPhaseMovesTheOldMotionToTheSameFractionOfItsCycle) {
  MotionBlender blender(handle_);
  blender.Play(walk_, false, 0);
  blender.Play(run_, true, 400);
  const int walk = blender.GetPreviousAttachIndex(), run = blender.GetCurrentAttachIndex();
  blender.Update(250);  // 7.5 frames into the run
  EXPECT_FLOAT_EQ(Time(run), 7.5f);
  EXPECT_NEAR(Time(walk), Length(walk) * 7.5f / Length(run), 1e-4f);
}

TEST_F(MotionBlenderTest, NoFadeTimeSwitchesAtOnce) {
  MotionBlender blender(handle_);
  blender.Play(stand_, false, 0);
  blender.Play(walk_, false, 0);
  EXPECT_EQ(blender.GetPreviousAttachIndex(), -1);  // the stand was detached at once
  EXPECT_FLOAT_EQ(Rate(blender.GetCurrentAttachIndex()), 1.0f);
  blender.Update(16);
  EXPECT_FLOAT_EQ(Rate(blender.GetCurrentAttachIndex()), 1.0f);
}

TEST_F(MotionBlenderTest, TimeWrapsOncePerStep) {
  MotionBlender blender(handle_);
  blender.Play(walk_, false, 0);
  const int walk = blender.GetCurrentAttachIndex();
  const float length = Length(walk);
  ASSERT_GT(length, 0.0f);
  blender.Update(1100);  // 33 frames
  EXPECT_NEAR(Time(walk), 33.0f - length, 1e-4f);
}

TEST_F(MotionBlenderTest, AMotionOfOneKeyFrameStaysAtItsOnlyPose) {
  MotionBlender blender(handle_);
  blender.Play(walk_, false, 0);
  blender.Update(500);
  blender.Play(pose_, true, 400);  // kept in phase with a motion of length 0
  const int pose = blender.GetCurrentAttachIndex(), walk = blender.GetPreviousAttachIndex();
  ASSERT_EQ(Length(pose), 0.0f);
  for (int i = 0; i < 5; ++i) blender.Update(50);
  EXPECT_EQ(Time(pose), 0.0f);
  EXPECT_EQ(Time(walk), 0.0f);
  EXPECT_FLOAT_EQ(Rate(pose), 0.625f);

  // And the other way: a walk kept in phase with the single pose fading out.
  MotionBlender back(handle_);
  back.Play(pose_, false, 0);
  back.Play(walk_, true, 400);
  back.Update(100);
  EXPECT_FLOAT_EQ(Time(back.GetCurrentAttachIndex()), 3.0f);
  EXPECT_EQ(Time(back.GetPreviousAttachIndex()), 0.0f);
}

TEST_F(MotionBlenderTest, AMotionTheModelLacksHoldsThePose) {
  MotionBlender blender(handle_);
  blender.Play(stand_, false, 0);
  const int stand = blender.GetCurrentAttachIndex();
  blender.Play(platform::FindMotion(handle_, L"dance"), false, 200);
  EXPECT_EQ(blender.GetCurrentAttachIndex(), -1);
  EXPECT_EQ(blender.GetPreviousAttachIndex(), stand);
  EXPECT_FLOAT_EQ(Rate(stand), 1.0f);
  const float time = Time(stand);
  blender.Update(500);
  EXPECT_EQ(Time(stand), time);
  EXPECT_EQ(blender.GetPreviousAttachIndex(), stand);
}

TEST_F(MotionBlenderTest, AReleasedModelRaisesTheBlendersErrors) {
  const int copy = platform::DuplicateModel(handle_);
  ASSERT_NE(copy, -1);
  MotionBlender blender(copy);
  blender.Play(stand_, false, 0);
  blender.Play(walk_, true, 200);
  platform::DeleteModel(copy);
  try {
    blender.Update(16);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "can't set anim time to current_attach_index_");
  }
  try {
    blender.Play(run_, false, 200);
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "can't detach anim");
  }
}

}  // namespace
}  // namespace worldtest
