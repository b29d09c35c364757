#pragma once
// Motions of a model: the motions that came with it (numbered 0, 1, ... in load order, named by
// whoever loads the model), attached to a model handle to play at a time of their own (frames
// of 30 per second) and a blend rate of their own; the pose is the attachments' rates blended,
// with what they leave of 1 going to the bind pose. Skinning happens on the GPU when the model
// is drawn. Any thread.
#include <string>

namespace platform {

int GetMotionCount(int model);  // -1 for a dead handle
// The number of the motion of that name, -1 when the model has none.
int FindMotion(int model, const std::wstring& name);
int SetMotionName(int model, int motion, const std::wstring& name);
std::wstring GetMotionName(int model, int motion);
// Length of a motion in frames (-1 on failure).
float GetMotionLength(int model, int motion);

// Attaches motion number motion at time 0 and rate 1. The attachment number, -1 on failure
// (motion -1 or out of range included).
int AttachMotion(int model, int motion);
// 0, or -1 when the attachment is unknown.
int DetachMotion(int model, int attachment);
// Time in frames. Set: 0 or -1; get: -1 on failure.
int SetMotionTime(int model, int attachment, float frames);
float GetMotionTime(int model, int attachment);
// Length of the attached motion in frames, -1 on failure.
float GetMotionTotalTime(int model, int attachment);
// Blend rate of an attachment, 0 ... 1.
int SetMotionBlendRate(int model, int attachment, float rate);
float GetMotionBlendRate(int model, int attachment);

}  // namespace platform
