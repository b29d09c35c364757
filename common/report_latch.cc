/*
 * The first passing is always reported; after that, a kFallBack latch also needs FallBack, and any
 * set interval must have passed.
 */
#include "common/report_latch.h"

bool ReportLatch::Pass(Clock::time_point now) {
  if (reported_) {
    if (rearm_ == Rearm::kFallBack && !fell_back_) return false;
    if (min_interval_ > Clock::duration::zero() && now - reported_at_ < min_interval_) return false;
  }
  reported_ = true;
  fell_back_ = false;
  reported_at_ = now;
  return true;
}
