/*
 * Looks for the interface font at the runnable tree's path before the system one, and builds a
 * mouse input record from a freshly reset Input.
 */
#include "tests/support/ui/ui_test_support.h"

#include "platform/font.h"

namespace ui_test {

bool RegisterFont() {
  for (const char* path : {"resources/fonts/umeplus-p-gothic.ttf",
                           "/usr/share/fonts/truetype/umeplus/umeplus-p-gothic.ttf"}) {
    if (platform::RegisterFontFile(std::string(path))) return true;
  }
  return false;
}

InputState Mouse(int x, int y, int left_frames) {
  Input::Reset();
  Input::mouse_x = x;
  Input::mouse_y = y;
  Input::left_down = left_frames > 0;
  // Two or more frames held means the button was also down the frame before.
  Input::prev_left_down = left_frames > 1;
  Input::left_frames = left_frames;
  return InputState::FromInput();
}

}  // namespace ui_test
