/*
 * Polls a condition until it holds or a deadline passes.
 */
#include "tests/support/wait_until.h"

#include <algorithm>
#include <thread>

#include "tests/support/deadline.h"

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every) {
  const Deadline deadline(timeout);
  while (!done()) {
    if (deadline.Passed()) return false;
    // Sleeping no longer than the time left means done() is asked once more right at the deadline.
    std::this_thread::sleep_for(std::min(every, deadline.Left()));
  }
  return true;
}
