#pragma once
// Pages of glyph bitmaps shared by every font: RGBA textures (white, coverage in alpha) filled
// shelf by shelf. Main thread (glyphs are placed when they are first drawn).
// Bound: at most kMaxPages pages. When they are full the atlas starts over: it lets go of its
// pages (a glyph placed before keeps its own page alive for as long as it is kept) and counts a
// new generation; the fonts drop the glyphs of older generations and place them again when they
// are next drawn. A text of every code point there is costs the same pages as one of a few.
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/image_geometry.h"
#include "platform/texture.h"

namespace platform {

class GlyphAtlas {
 public:
  static constexpr int kPageSize = 1024;
  // 4 MiB of pixels each: four hold about 20,000 glyphs of the client's 12-pixel fonts, every
  // character in common use at the sizes in use, before the atlas starts over.
  static constexpr size_t kMaxPages = 4;
  struct Slot {
    std::shared_ptr<Texture> page;
    PixelRect rect;
  };

  static GlyphAtlas& Instance();

  // Room for a bitmap of width x height (with a one-pixel gap around it). false when it is
  // larger than a page.
  bool Allocate(int width, int height, Slot* slot);
  // Counts the times the atlas started over.
  unsigned generation() const { return generation_; }
  size_t PageCount() const { return pages_.size(); }

 private:
  struct Page {
    std::shared_ptr<Texture> texture;
    int shelf_y = 1;       // top of the current shelf
    int shelf_height = 0;  // tallest bitmap on it
    int cursor_x = 1;
  };
  std::vector<Page> pages_;
  unsigned generation_ = 0;
};

}  // namespace platform
