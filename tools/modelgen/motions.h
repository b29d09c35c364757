#pragma once
// The basic motions of every character: stand (a 60-frame breathing loop), walk (a 30-frame
// cycle) and run (a 20-frame cycle), on the bone names of PMD models (センター, 上半身, 首, 頭,
// 左腕, 左ひじ, 下半身, 左足, 左ひざ, 左足首 and their right-hand twins), as offsets from a bind
// pose whose upper arms rest 40 degrees below the horizontal. Every loop ends where it begins.
#include "platform/model/motion.h"

namespace modelgen {

platform::Motion BuildStandMotion();
platform::Motion BuildWalkMotion();
platform::Motion BuildRunMotion();

}  // namespace modelgen
