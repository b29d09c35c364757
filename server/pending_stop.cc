/*
 * Every member is used under mutex_, so a Request that races the Attachment's destructor either
 * calls the stop before that destructor clears it or finds none.
 */
#include "server/pending_stop.h"

PendingStop::Attachment::~Attachment() {
  std::lock_guard guard(owner_.mutex_);
  owner_.stop_ = nullptr;
}

void PendingStop::Request() {
  std::lock_guard guard(mutex_);
  requested_ = true;
  if (stop_) stop_();
}

PendingStop::Attachment PendingStop::Attach(std::function<void()> stop) {
  std::lock_guard guard(mutex_);
  stop_ = std::move(stop);
  if (requested_ && stop_) stop_();
  return Attachment(*this);
}
