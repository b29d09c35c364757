#include "client/ui/shared_font.h"

#include "client/ui/image_handle.h"
#include "platform/font.h"

int32_t GetSharedFont() {
  static int32_t font = -1;
  std::lock_guard lock(UIResourceMutex());
  if (font == -1) {
    font = platform::CreateFont(kUIFontFace, kUIFontSize, 1, platform::FontType::kAntialiasing);
  }
  return font;
}
