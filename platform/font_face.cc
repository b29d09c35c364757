/*
 * Wraps one FreeType face at a fixed pixel size and caches, per code point, its advance and its
 * glyph placed in the atlas. Open sets up the library, the face and the rounded metrics.
 * AdvanceLocked and GetGlyph both load glyphs through the face's single glyph slot under its
 * mutex: the first only measures, the second renders, converts the bitmap to white RGBA with
 * coverage in alpha and writes it into an atlas slot. Cached glyphs belong to one atlas generation
 * and are dropped when it changes.
 */
#include "platform/font_face.h"

#include FT_BITMAP_H
#include FT_SYNTHESIS_H

#include <vector>

namespace platform {
namespace {

bool IsControl(char32_t ch) { return ch < 0x20 || ch == 0x7F; }

}  // namespace

std::unique_ptr<FontFace> FontFace::Open(const std::string& path, int size, int thickness,
                                         FontType type) {
  // Sizes outside 1 to 512 are refused. On a later failure the unique_ptr destroys the half-built
  // font, and its destructor releases whichever library and face were already created.
  if (size <= 0 || size > 512) return nullptr;
  std::unique_ptr<FontFace> font(new FontFace());
  if (FT_Init_FreeType(&font->library_) != 0) return nullptr;
  if (FT_New_Face(font->library_, path.c_str(), 0, &font->face_) != 0) return nullptr;
  if (FT_Set_Pixel_Sizes(font->face_, 0, static_cast<FT_UInt>(size)) != 0) return nullptr;
  font->size_ = size;
  font->bold_ = thickness >= 7;
  font->type_ = type;
  const FT_Size_Metrics& m = font->face_->size->metrics;
  // The metrics are 26.6 fixed point, and adding 32 before the shift rounds to the nearest pixel:
  // an ascender of 720 (11.25 px) gives 11. The descender is negative, hence the negation.
  font->ascender_ = static_cast<int>((m.ascender + 32) >> 6);
  const int descender = static_cast<int>((-m.descender + 32) >> 6);
  // A row is never shorter than the pixel size: size 12 with ascender 11 and descender 3 gives 14,
  // with 9 and 2 it gives 12.
  font->line_height_ = std::max(size, font->ascender_ + descender);
  return font;
}

FontFace::~FontFace() {
  if (face_ != nullptr) FT_Done_Face(face_);
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

bool FontFace::LoadLocked(char32_t ch, bool render) {
  const FT_UInt index = FT_Get_Char_Index(face_, ch);
  // Antialiased fonts skip embedded bitmap strikes and hint for grey output; the other types hint
  // for one-bit output.
  FT_Int32 flags = type_ == FontType::kAntialiasing ? (FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP)
                                                     : FT_LOAD_TARGET_MONO;
  if (FT_Load_Glyph(face_, index, flags) != 0) return false;
  if (bold_) FT_GlyphSlot_Embolden(face_->glyph);
  if (render && face_->glyph->format != FT_GLYPH_FORMAT_BITMAP) {
    const FT_Render_Mode mode =
        type_ == FontType::kAntialiasing ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
    if (FT_Render_Glyph(face_->glyph, mode) != 0) return false;
  }
  return true;
}

int FontFace::AdvanceLocked(char32_t ch) {
  if (IsControl(ch)) return 0;
  auto it = advances_.find(ch);
  if (it != advances_.end()) return it->second;
  // A full cache is emptied before the new entry goes in; a glyph FreeType cannot load is cached
  // with advance 0.
  if (advances_.size() >= kMaxCachedGlyphs) advances_.clear();
  int advance = 0;
  if (LoadLocked(ch, false)) advance = static_cast<int>((face_->glyph->advance.x + 32) >> 6);
  advances_[ch] = advance;
  return advance;
}

size_t FontFace::CachedGlyphs() {
  std::lock_guard<std::mutex> lock(mutex_);
  return advances_.size() + glyphs_.size();
}

int FontFace::Advance(char32_t ch) {
  std::lock_guard<std::mutex> lock(mutex_);
  return AdvanceLocked(ch);
}

const FontFace::Glyph* FontFace::GetGlyph(char32_t ch) {
  if (IsControl(ch)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  GlyphAtlas& atlas = GlyphAtlas::Instance();
  if (generation_ != atlas.generation()) {
    glyphs_.clear();
    generation_ = atlas.generation();
  }
  auto it = glyphs_.find(ch);
  if (it != glyphs_.end()) return &it->second;
  if (glyphs_.size() >= kMaxCachedGlyphs) glyphs_.clear();
  Glyph glyph;
  // The pen moves by the measured advance, whatever the rendered bitmap looks like.
  glyph.advance = AdvanceLocked(ch);
  // The advance is taken first because AdvanceLocked may load this character into the same glyph
  // slot without rendering; loading for the bitmap afterwards leaves the rendered glyph in the
  // slot.
  if (LoadLocked(ch, true)) {
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.rows);
    // An empty bitmap, such as a space, or one too large for a page leaves has_bitmap false; the
    // glyph is still cached with its advance.
    if (w > 0 && h > 0 && atlas.Allocate(w, h, &glyph.slot)) {
      // The atlas may have started over for this glyph: the older ones go.
      if (generation_ != atlas.generation()) {
        glyphs_.clear();
        generation_ = atlas.generation();
      }
      std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
        for (int x = 0; x < w; ++x) {
          uint8_t coverage = 0;
          if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            // One-bit rows hold eight pixels per byte, leftmost in the high bit: x = 10 reads byte
            // 1 under mask 0x20.
            coverage = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            coverage = static_cast<uint8_t>(row[x] * 255 / std::max(1, bitmap.num_grays - 1));
          }
          uint8_t* px = &rgba[(static_cast<size_t>(y) * w + x) * 4];
          px[0] = px[1] = px[2] = 255;
          px[3] = coverage;
        }
      }
      glyph.slot.page->WritePixels(glyph.slot.rect.x, glyph.slot.rect.y, w, h, rgba.data());
      glyph.has_bitmap = true;
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
    }
  }
  // unordered_map does not move its elements on insertion, so the returned address holds until
  // glyphs_ is cleared.
  return &glyphs_.emplace(ch, glyph).first->second;
}

}  // namespace platform
