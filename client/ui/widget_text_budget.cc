#include "client/ui/widget_text_budget.h"

#include <algorithm>

#include "common/logger.h"

WidgetTextBudget::WidgetTextBudget(std::string owner, size_t units)
    : owner_(std::move(owner)), limit_(units) {}

size_t WidgetTextBudget::Take(size_t wanted) {
  size_t granted = 0;
  {
    std::lock_guard lock(mutex_);
    granted = std::min(wanted, limit_ - used_);
    used_ += granted;
    if (granted == wanted || !report_.Pass()) return granted;
  }
  Logger::Error("%s keeps %d characters of widget text, the most it may: further text is cut",
                EscapeLogText(owner_), static_cast<int>(limit_));
  return granted;
}

void WidgetTextBudget::Give(size_t units) {
  std::lock_guard lock(mutex_);
  used_ -= std::min(units, used_);
  if (used_ <= limit_ / 2) report_.FallBack();
}

size_t WidgetTextBudget::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}
