#pragma once
// Pages of glyph bitmaps shared by every font: RGBA textures (white, coverage in alpha) filled
// shelf by shelf. Main thread (glyphs are placed when they are first drawn).
#include <memory>
#include <vector>

#include "platform/image_geometry.h"
#include "platform/texture.h"

namespace platform {

class GlyphAtlas {
 public:
  static constexpr int kPageSize = 1024;
  struct Slot {
    std::shared_ptr<Texture> page;
    PixelRect rect;
  };

  static GlyphAtlas& Instance();

  // Room for a bitmap of width x height (with a one-pixel gap around it). false when it is
  // larger than a page.
  bool Allocate(int width, int height, Slot* slot);

 private:
  struct Page {
    std::shared_ptr<Texture> texture;
    int shelf_y = 1;       // top of the current shelf
    int shelf_height = 0;  // tallest bitmap on it
    int cursor_x = 1;
  };
  std::vector<Page> pages_;
};

}  // namespace platform
