#pragma once
// Plays one of a model's motions at a time and cross-fades from the previous motion to a new
// one over a given time, optionally keeping the two in the same phase. Every character owns
// one for the model it binds; a new model gets a new blender, and the old one goes without
// detaching anything. Animation time is in frames of 30 per second. Main thread only.
//
// A failed detach or time set (an attachment that the kit no longer knows: a broken or released
// model) throws std::logic_error.

class MotionBlender {
 public:
  explicit MotionBlender(int model) : model_(model) {}

  // Starts a motion (a kit animation index; -1 or an index the model lacks attaches nothing)
  // with a cross-fade of blend_ms milliseconds from the motion playing now.
  void Play(int motion, bool keep_phase, int blend_ms);
  // Moves the current motion on by elapsed_ms (one wrap per step), and the previous one with
  // it when keep_phase is set.
  void AdvanceTime(int elapsed_ms);
  // Applies the cross-fade weights: the previous motion counter / total, the current one the
  // rest.
  void UpdateBlendRates();
  // Drops the fading-out motion.
  void DetachPrevious();
  // The per-frame step: advance, count the fade down (ending it once it runs out), weights.
  // Nothing happens while no motion is attached.
  void Update(int elapsed_ms);

  int GetModel() const { return model_; }
  int GetPreviousAttachIndex() const { return prev_attach_index_; }
  int GetCurrentAttachIndex() const { return current_attach_index_; }
  bool GetKeepPhase() const { return keep_phase_; }
  int GetCounter() const { return counter_; }
  int GetTotal() const { return total_; }

 private:
  int model_;
  int prev_attach_index_ = -1;
  int current_attach_index_ = -1;
  bool keep_phase_ = false;
  int counter_ = 0;  // milliseconds left in the current cross-fade
  int total_ = 0;    // milliseconds of the current cross-fade
};
