#pragma once
// The text that all the widgets of one script engine instance keep together, counted in UTF-16
// code units. Each widget text is cut at its own bound (widget_text.h) and, beyond that, takes
// its units from the budget of its instance, so that however many widgets a script makes, what
// they keep and lay out outside the script heap stays bounded: about 24 bytes a unit (the wide
// text, one drawn width and up to one row a character), 24 MiB for the whole budget.
//
// When a text gets fewer units than it asked for, one Error line names the owner; no other
// until the texts kept have fallen to half the budget.
//
// Threads: any; a widget may give its units back on whichever thread lets it go.
#include <cstddef>
#include <mutex>
#include <string>

#include "common/report_latch.h"

class WidgetTextBudget {
 public:
  static constexpr size_t kDefaultUnits = size_t{1} << 20;

  explicit WidgetTextBudget(std::string owner, size_t units = kDefaultUnits);

  // Takes up to `wanted` units and returns how many it got.
  size_t Take(size_t wanted);
  // Gives back units taken before.
  void Give(size_t units);
  size_t used() const;
  size_t limit() const { return limit_; }

 private:
  const std::string owner_;
  const size_t limit_;
  mutable std::mutex mutex_;
  size_t used_ = 0;
  ReportLatch report_;  // falls back at half the budget
};
