#pragma once
// Shared pieces of the widget tests: the interface font and a clean input record.
#include <string>

#include "client/input.h"

namespace ui_test {

// Registers the interface font from the system's font folder (the runnable tree keeps a copy
// under resources/fonts). Returns false when it cannot be found.
bool RegisterFont();

// The mouse at (x, y) with the left button in the given state for `frames` refreshes.
InputState Mouse(int x, int y, int left_frames);

}  // namespace ui_test
