/*
 * Packs glyph rectangles shelf by shelf into RGBA pages of fixed size. Only the newest page is
 * filled, and the whole atlas starts over once kMaxPages pages are in use.
 */
#include "platform/glyph_atlas.h"

#include <algorithm>

namespace platform {

GlyphAtlas& GlyphAtlas::Instance() {
  static GlyphAtlas atlas;
  return atlas;
}

bool GlyphAtlas::Allocate(int width, int height, Slot* slot) {
  // The kPageSize - 2 limit leaves the one-pixel gap on each side, so any accepted size fits on a
  // fresh page in the second attempt.
  if (width <= 0 || height <= 0 || width > kPageSize - 2 || height > kPageSize - 2) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!pages_.empty()) {
      Page& page = pages_.back();
      // With cursor_x at 1000, a 30-pixel bitmap needs 1031 > 1024, so a new shelf opens one pixel
      // below the tallest bitmap on this one.
      if (page.cursor_x + width + 1 > kPageSize) {  // next shelf
        page.shelf_y += page.shelf_height + 1;
        page.shelf_height = 0;
        page.cursor_x = 1;
      }
      if (page.shelf_y + height + 1 <= kPageSize) {
        slot->page = page.texture;
        slot->rect = PixelRect{page.cursor_x, page.shelf_y, width, height};
        page.cursor_x += width + 1;
        page.shelf_height = std::max(page.shelf_height, height);
        return true;
      }
    }
    if (pages_.size() >= kMaxPages) {
      pages_.clear();
      ++generation_;
    }
    Page page;
    page.texture = std::make_shared<Texture>(
        kPageSize, kPageSize, std::vector<uint8_t>(static_cast<size_t>(kPageSize) * kPageSize * 4, 0));
    pages_.push_back(std::move(page));
  }
  return false;
}

}  // namespace platform
