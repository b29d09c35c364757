#pragma once
// One font of the kit: a FreeType face at one pixel size with its own library, so that fonts
// are independent between threads. Measuring takes the face's lock and works on any thread;
// glyph bitmaps are placed in the atlas on the main thread.
// Bound: each face keeps at most kMaxCachedGlyphs measured advances and as many placed glyphs;
// a cache that is full starts over (what it held is measured or placed again when next asked
// for), and the glyphs go too when the atlas starts over (glyph_atlas.h). A glyph handed out is
// valid until the next GetGlyph.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/font.h"
#include "platform/glyph_atlas.h"

namespace platform {

class FontFace {
 public:
  struct Glyph {
    int advance = 0;
    bool has_bitmap = false;
    GlyphAtlas::Slot slot;
    int left = 0;  // bitmap offset from the pen
    int top = 0;   // bitmap top above the baseline
  };

  // nullptr when the file cannot be opened as a font at that size.
  static std::unique_ptr<FontFace> Open(const std::string& path, int size, int thickness,
                                        FontType type);
  ~FontFace();

  // A few thousand code points: every kana and common kanji with the Latin letters, at about
  // 100 bytes an entry.
  static constexpr size_t kMaxCachedGlyphs = 8192;

  int Advance(char32_t ch);
  // Entries in the caches (for tests and diagnostics).
  size_t CachedGlyphs();
  // The glyph with its bitmap placed in the atlas (main thread). nullptr for characters that
  // draw nothing.
  const Glyph* GetGlyph(char32_t ch);

  int size() const { return size_; }
  int ascender() const { return ascender_; }
  int line_height() const { return line_height_; }

 private:
  FontFace() = default;
  // Loads (and emboldens) a glyph into the slot; false when FreeType fails.
  bool LoadLocked(char32_t ch, bool render);
  int AdvanceLocked(char32_t ch);

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int size_ = 0;
  bool bold_ = false;
  FontType type_ = FontType::kAntialiasing;
  int ascender_ = 0;
  int line_height_ = 0;
  std::unordered_map<char32_t, int> advances_;
  std::unordered_map<char32_t, Glyph> glyphs_;
  // The atlas generation that glyphs_ were placed in.
  unsigned generation_ = 0;
};

}  // namespace platform
