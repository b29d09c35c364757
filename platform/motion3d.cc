/*
 * Forwards each motion call one to one to the model kit's animation functions and returns the
 * kit's value, failure codes included, as it stands. The calls that take a motion number work on
 * the motions the model was loaded with. The calls that take an attachment number work on one
 * playing instance returned by AttachMotion.
 */
#include "platform/motion3d.h"

#include "platform/model/model_kit.h"

namespace platform {

int GetMotionCount(int model) { return kit::GetAnimCount(model); }
int FindMotion(int model, const std::wstring& name) { return kit::GetAnimIndex(model, name); }
int SetMotionName(int model, int motion, const std::wstring& name) {
  return kit::SetAnimName(model, motion, name);
}
std::wstring GetMotionName(int model, int motion) { return kit::GetAnimName(model, motion); }
float GetMotionLength(int model, int motion) { return kit::GetAnimTotalTime(model, motion); }

int AttachMotion(int model, int motion) { return kit::AttachAnim(model, motion); }
int DetachMotion(int model, int attachment) { return kit::DetachAnim(model, attachment); }
int SetMotionTime(int model, int attachment, float frames) {
  return kit::SetAttachAnimTime(model, attachment, frames);
}
float GetMotionTime(int model, int attachment) { return kit::GetAttachAnimTime(model, attachment); }
float GetMotionTotalTime(int model, int attachment) {
  return kit::GetAttachAnimTotalTime(model, attachment);
}
int SetMotionBlendRate(int model, int attachment, float rate) {
  return kit::SetAttachAnimBlendRate(model, attachment, rate);
}
float GetMotionBlendRate(int model, int attachment) {
  return kit::GetAttachAnimBlendRate(model, attachment);
}

}  // namespace platform
