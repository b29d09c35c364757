/*
 * Tests ReportLatch with tables of steps. Each case builds a fresh latch from an interval and a
 * rearm mode, then plays Pass and FallBack calls at offsets from one shared start time and checks
 * each answer from Pass. With kFallBack, after a report the latch reports again only after a
 * FallBack and only once the interval since the last report has passed. With kInterval, only that
 * interval counts.
 */
#include "common/report_latch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = ReportLatch::Clock;

// One step of a latch's life: the bound is passed at `at` (and the latch answers `reported`), or
// what it bounds falls back.
struct Step {
  // Only kPass steps use `at` and `reported`; FallBack steps leave them at their defaults, and the
  // loop never reads them.
  enum Kind { kPass, kFallBack } kind;
  milliseconds at{0};
  bool reported = false;
};
Step Pass(int at_ms, bool reported) { return {Step::kPass, milliseconds(at_ms), reported}; }
Step FallBack() { return {Step::kFallBack}; }

struct Case {
  std::string name;
  milliseconds interval;
  ReportLatch::Rearm rearm;
  std::vector<Step> steps;
};

TEST(ReportLatch, ReportsTheFirstPassingThenOnlyOnceRearmed) {
  using Rearm = ReportLatch::Rearm;
  // Example, "the fall back is kept while the interval runs": the Pass at 500 ms is refused
  // because under 1000 ms have passed, yet the earlier FallBack is still remembered. So 1500 ms
  // reports with no new FallBack, and 3000 ms is refused because nothing fell back since.
  const Case cases[] = {
      {"once in its life without a fall back", milliseconds(0), Rearm::kFallBack,
       {Pass(0, true), Pass(1, false), Pass(100000, false)}},
      {"a fall back before any passing changes nothing", milliseconds(0), Rearm::kFallBack,
       {FallBack(), Pass(0, true), Pass(1, false)}},
      {"again after each fall back", milliseconds(0), Rearm::kFallBack,
       {Pass(0, true), FallBack(), Pass(0, true), Pass(0, false), FallBack(), FallBack(), Pass(1, true),
        Pass(2, false)}},
      {"after a fall back, only once the interval has passed", milliseconds(1000), Rearm::kFallBack,
       {Pass(0, true), FallBack(), Pass(999, false), Pass(1000, true), Pass(1500, false), FallBack(),
        Pass(1999, false), Pass(2000, true)}},
      {"the interval alone does not rearm it", milliseconds(1000), Rearm::kFallBack,
       {Pass(0, true), Pass(1000, false), Pass(60000, false), FallBack(), Pass(60000, true)}},
      {"the fall back is kept while the interval runs", milliseconds(1000), Rearm::kFallBack,
       {Pass(0, true), FallBack(), Pass(500, false), Pass(1500, true), Pass(3000, false)}},
      {"by interval: at most once per interval", milliseconds(1000), Rearm::kInterval,
       {Pass(0, true), Pass(999, false), Pass(1000, true), Pass(1500, false), Pass(2000, true),
        Pass(10000, true), Pass(10001, false)}},
      {"by interval: a fall back does not shorten it", milliseconds(1000), Rearm::kInterval,
       {Pass(0, true), FallBack(), Pass(1, false), Pass(1000, true)}},
  };
  // A single start serves every case, so each latch only sees offsets from it; a new latch per
  // case keeps cases from sharing state.
  const Clock::time_point start = Clock::now();
  for (const Case& c : cases) {
    ReportLatch latch(c.interval, c.rearm);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.kind == Step::kFallBack) {
        latch.FallBack();
        continue;
      }
      EXPECT_EQ(latch.Pass(start + step.at), step.reported) << c.name << ", step " << i;
    }
  }
}

// With no arguments the interval is zero and Pass takes no time, yet it still answers like a latch
// rearmed by FallBack.
TEST(ReportLatch, ADefaultLatchNeedsNoClock) {
  ReportLatch latch;
  EXPECT_EQ(latch.min_interval(), Clock::duration::zero());
  EXPECT_TRUE(latch.Pass());
  EXPECT_FALSE(latch.Pass());
  latch.FallBack();
  EXPECT_TRUE(latch.Pass());
  EXPECT_FALSE(latch.Pass());
}

}  // namespace
