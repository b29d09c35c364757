#include "client/scene/base.h"

#include "platform/color.h"
#include "platform/draw2d.h"
#include "platform/window.h"

namespace scene {

void FillBackground() {
  int w = 0, h = 0;
  platform::GetScreenSize(&w, &h);
  platform::DrawRectangle(0, 0, w, h, platform::Rgb(kBackgroundRed, kBackgroundGreen, kBackgroundBlue),
                          true);
}

}  // namespace scene
