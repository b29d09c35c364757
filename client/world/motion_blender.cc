#include "client/world/motion_blender.h"

#include <cmath>
#include <stdexcept>

#include "platform/model/model_kit.h"

namespace {

void Detach(int model, int attach) {
  if (platform::DetachMotion(model, attach) == -1) throw std::logic_error("can't detach anim");
}

// The length of an attached motion in frames; 0 for a motion of a single key frame, and for
// one whose length the kit cannot tell.
float LengthOf(int model, int attach) {
  const float length = platform::GetAttachedMotionLength(model, attach);
  return std::isfinite(length) && length > 0.0f ? length : 0.0f;
}

}  // namespace

void MotionBlender::Play(int motion, bool keep_phase, int blend_ms) {
  if (prev_attach_index_ != -1) {
    Detach(model_, prev_attach_index_);
    prev_attach_index_ = -1;
  }
  keep_phase_ = keep_phase;
  counter_ = total_ = blend_ms;
  prev_attach_index_ = current_attach_index_;
  if (blend_ms < 1 && prev_attach_index_ != -1) {
    Detach(model_, prev_attach_index_);
    prev_attach_index_ = -1;
  }
  current_attach_index_ = platform::AttachMotion(model_, motion);
  if (current_attach_index_ != -1) platform::SetAttachedMotionTime(model_, current_attach_index_, 0.0f);
  UpdateBlendRates();
}

void MotionBlender::UpdateBlendRates() {
  const float r = total_ != 0 ? static_cast<float>(counter_) / static_cast<float>(total_) : 0.0f;
  if (prev_attach_index_ != -1) platform::SetAttachedMotionRate(model_, prev_attach_index_, r);
  if (current_attach_index_ != -1) {
    platform::SetAttachedMotionRate(model_, current_attach_index_, 1.0f - r);
  }
}

void MotionBlender::DetachPrevious() {
  if (prev_attach_index_ == -1) return;
  Detach(model_, prev_attach_index_);
  prev_attach_index_ = -1;
}

void MotionBlender::AdvanceTime(int elapsed_ms) {
  const float length = LengthOf(model_, current_attach_index_);
  float t = platform::GetAttachedMotionTime(model_, current_attach_index_) +
            static_cast<float>(elapsed_ms) * 30.0f / 1000.0f;
  if (length == 0.0f || !std::isfinite(t)) {
    t = 0.0f;  // a single pose: nothing to advance
  } else if (t > length) {
    t -= length;
  }
  if (platform::SetAttachedMotionTime(model_, current_attach_index_, t) == -1) {
    throw std::logic_error("can't set anim time to current_attach_index_");
  }
  if (keep_phase_ && prev_attach_index_ != -1) {
    const float prev_length = LengthOf(model_, prev_attach_index_);
    const float prev_t = length > 0.0f ? prev_length * t / length : 0.0f;
    if (platform::SetAttachedMotionTime(model_, prev_attach_index_, prev_t) == -1) {
      throw std::logic_error("can't set anim time to prev_attach_index_");
    }
  }
}

void MotionBlender::Update(int elapsed_ms) {
  if (current_attach_index_ == -1) return;
  AdvanceTime(elapsed_ms);
  counter_ -= elapsed_ms;
  if (counter_ < 0) {
    DetachPrevious();
    counter_ = 0;
  }
  UpdateBlendRates();
}
